/*
 * Covers the small building blocks of profiles: icon values, the widgets that draw them, the
 * offered colours, the choice of the active profile and the video counts. The drawing tests render
 * widgets into images and compare pixels, so they notice whether something looks different, not
 * whether it looks right. The data tests use a real database whose observers publish changes
 * asynchronously. They therefore wait for a first change signal and retry their comparisons after
 * each write.
 */
#include "db_test_support.h"

#include "features/profiles/view/profile_circle.h"
#include "features/profiles/view/profile_edit_badge.h"
#include "features/profiles/view/profile_glyph.h"
#include "features/profiles/model/profile_icons.h"
#include "features/profiles/profile_providers.h"

#include "core/icons/palvo_icon.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

namespace {

// The image is cleared first because a new QImage holds arbitrary memory. Without that, two equal
// widgets could differ wherever they paint nothing.
QImage render(QWidget &w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image);
    return image;
}

// Creates the profile and sets its place in the list with a second statement, as createProfile
// takes no sort order. Returns -1 if the insert fails. Between the two writes an observer may
// briefly see the profile in another position.
qint64 createProfile(AppDatabase &db, const QString &name, qint64 sortOrder)
{
    const DbResult<qint64> id = await(db.createProfile(name, 0xFF3BC9DB, "icon:3"));
    if (!id.ok())
        return -1;
    await(db.update(db.profiles(), ProfilesCompanion{.sortOrder = sortOrder}, db.profiles().id.eq(id.value())));
    return id.value();
}

} // namespace

class TestProfiles : public QObject
{
    Q_OBJECT

private slots:
    // Any value with the lower-case prefix counts as built in. Its number is clamped to 0..63, so
    // 64 gives 63 and -2 gives 0, and a missing or unreadable number also gives 0. Without the
    // exact prefix the value is treated as text, as with "Icon:3".
    void iconValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("builtIn");
        QTest::addColumn<QString>("asset");
        QTest::newRow("icon:7") << "icon:7" << true << "assets/icons/profile/07.png";
        QTest::newRow("icon:63") << "icon:63" << true << "assets/icons/profile/63.png";
        QTest::newRow("bare prefix") << "icon:" << true << "assets/icons/profile/00.png";
        QTest::newRow("not a number") << "icon:x" << true << "assets/icons/profile/00.png";
        QTest::newRow("one past the end") << "icon:64" << true << "assets/icons/profile/63.png";
        QTest::newRow("far past the end") << "icon:999" << true << "assets/icons/profile/63.png";
        QTest::newRow("negative") << "icon:-2" << true << "assets/icons/profile/00.png";
        QTest::newRow("capital I is emoji text") << "Icon:3" << false << "";
        QTest::newRow("emoji") << QString::fromUtf8("🐱") << false << "";
    }
    void iconValues()
    {
        QFETCH(QString, value);
        QFETCH(bool, builtIn);
        QFETCH(QString, asset);
        QCOMPARE(ProfileIcons::isBuiltIn(value), builtIn);
        // Text values have no asset, so the empty column of those rows is not compared.
        if (builtIn)
            QCOMPARE(ProfileIcons::assetFor(value), asset);
        QCOMPARE(ProfileIcons::defaultValue, QStringLiteral("icon:0"));
    }

    // Hashes the raw pixels of each avatar and keeps the digests seen so far. Two files with
    // different names but the same picture would leave a child unable to tell the choices apart.
    void all64AvatarsExistAndDiffer()
    {
        QSet<QByteArray> seen;
        for (int i = 0; i < ProfileIcons::kCount; ++i) {
            const QString asset = ProfileIcons::assetOf(i);
            const QImage image = PalvoAssets::image(asset);
            QVERIFY2(!image.isNull() && image.width() > 0, qPrintable(asset));
            // The byte view only points into the image, which lives until the end of this turn of
            // the loop.
            const QByteArray digest = QCryptographicHash::hash(
                QByteArrayView(image.constBits(), image.sizeInBytes()), QCryptographicHash::Sha256);
            QVERIFY2(!seen.contains(digest), qPrintable(asset + " repeats an earlier avatar"));
            seen.insert(digest);
        }
    }

    // Clamping has to hold in what is drawn, not just in the asset's path: "icon:70" and "icon:63"
    // must give equal pixels in the bare glyph and in the circle.
    void glyphsDrawTheClampedImage_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("70 draws 63") << "icon:70" << "icon:63" << true;
        QTest::newRow("x draws 0") << "icon:x" << "icon:0" << true;
        QTest::newRow("7 and 8 differ") << "icon:7" << "icon:8" << false;
        QTest::newRow("Icon:3 is text") << "Icon:3" << "icon:3" << false;
    }
    void glyphsDrawTheClampedImage()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // Both glyphs share one size, and the circles below share size and colour, so any
        // difference comes from the value.
        ProfileGlyph ga(a, 48), gb(b, 48);
        QCOMPARE(render(ga) == render(gb), same);
        ProfileCircle ca(0xFFFF9C2A, a, 80), cb(0xFFFF9C2A, b, 80);
        QCOMPARE(render(ca) == render(cb), same);
    }

    void selectedCircleDiffers()
    {
        // The two circles differ in the last argument alone, so unequal pixels prove that the
        // selection is drawn.
        ProfileCircle plain(0xFF94D82D, "icon:5", 80, false), selected(0xFF94D82D, "icon:5", 80, true);
        QVERIFY(render(plain) != render(selected));
        // Colours are taken byte by byte, whatever the source.
        ProfileCircle other(0xFF123456, "icon:5", 80, false);
        QVERIFY(render(plain) != render(other));
    }

    void editBadgeRunsItsAction()
    {
        int taps = 0;
        ProfileEditBadge badge([&taps] { ++taps; }, 28);
        QCOMPARE(badge.size(), QSize(28, 28));
        QCOMPARE(badge.cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(&badge, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void coloursOffered()
    {
        // The order counts as much as the colours, because a colour is chosen elsewhere by its
        // index in this list.
        const QList<QRgb> expected = {0xFFFF8FA3, 0xFFFF9C2A, 0xFF3BC9DB, 0xFFFFD43B,
                                      0xFF94D82D, 0xFFC0A8F0, 0xFFF783AC, 0xFF4DABF7};
        QCOMPARE(kProfileColors, expected);
        QCOMPARE(kDefaultProfileColor, QRgb(0xFFFF9C2A));
    }

    // An id that exists wins over the order of the list. An id that no longer exists falls back to
    // the first profile: 9 with {3, 2} gives 3. No id at all gives no profile, even when there are
    // some to choose from.
    void pickActiveProfile_data()
    {
        QTest::addColumn<std::optional<qint64>>("active");
        QTest::addColumn<bool>("listKnown");
        QTest::addColumn<QList<qint64>>("ids"); // in sort order
        QTest::addColumn<std::optional<qint64>>("picked");
        const std::optional<qint64> none;
        QTest::newRow("active exists") << std::optional<qint64>(2) << true << QList<qint64>{3, 2} << std::optional<qint64>(2);
        QTest::newRow("stale id: first by sort order")
            << std::optional<qint64>(9) << true << QList<qint64>{3, 2} << std::optional<qint64>(3);
        QTest::newRow("no id, profiles exist") << none << true << QList<qint64>{3, 2} << none;
        QTest::newRow("empty list") << std::optional<qint64>(3) << true << QList<qint64>{} << none;
        QTest::newRow("list not yet known") << std::optional<qint64>(3) << false << QList<qint64>{} << none;
    }
    void pickActiveProfile()
    {
        QFETCH(std::optional<qint64>, active);
        QFETCH(bool, listKnown);
        QFETCH(QList<qint64>, ids);
        QFETCH(std::optional<qint64>, picked);
        QList<Profile> profiles;
        for (qint64 id : ids) {
            Profile p;
            p.id = id;
            profiles.append(p);
        }
        // A null list stands for one that has not been read yet, unlike an empty list; neither
        // yields a profile, whatever the id.
        const std::optional<Profile> p = ActiveProfileData::pick(active, listKnown ? &profiles : nullptr);
        QCOMPARE(p ? std::optional<qint64>(p->id) : std::nullopt, picked);
    }

    void activeProfileFollowsTheTable()
    {
        DbFixture fx;
        AllProfiles all(*fx.db);
        ActiveProfileState active;
        ActiveProfileData data(active, all);
        // The spy is attached before the event loop runs again, so it can catch the change that
        // announces the first read.
        QSignalSpy listed(&all, &AllProfiles::changed);
        QVERIFY(listed.wait(5000));
        for (const Profile &p : all.value())
            DB_OK(await(fx.db->deleteProfile(p.id)));
        QTRY_VERIFY_WITH_TIMEOUT(all.value().isEmpty(), 5000);
        active.set(5);
        QVERIFY(!data.value());

        // The later place in the order is created first, so a list in order of insertion would
        // fail the check on its first entry.
        const qint64 second = createProfile(*fx.db, "Mika", 2);
        const qint64 first = createProfile(*fx.db, "Ren", 1);
        QTRY_COMPARE_WITH_TIMEOUT(all.value().size(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(data.value() && data.value()->id == first, 5000); // stale id 5
        QCOMPARE(all.value().first().id, first);
        active.set(second);
        // Changing the active id takes effect at once, because the list is already loaded and
        // nothing has to be read.
        QCOMPARE(data.value()->id, second);
        active.set(std::nullopt);
        QVERIFY(!data.value());
    }

    // The expected counts come from three kinds of profile: a holds three videos in one of its
    // playlists, b has just the empty playlist made with it, and c has no playlist at all.
    void videoCountsPerProfile()
    {
        DbFixture fx;
        AppDatabase &db = *fx.db;
        const qint64 a = createProfile(db, "A", 1);
        const qint64 b = createProfile(db, "B", 2);
        // Inserted straight into the table, past createProfile, so no unsorted playlist comes with
        // it.
        const qint64 c = await(db.insert(db.profiles(), ProfilesCompanion::insert("C", 0xFF4DABF7))).value();
        QList<qint64> videos;
        for (int i = 0; i < 3; ++i)
            videos.append(await(db.insert(db.videos(), VideosCompanion::insert(QStringLiteral("v%1").arg(i), "local",
                                                                                {.filePath = QStringLiteral("/v%1.mp4").arg(i)})))
                              .value());
        const auto playlist = [&db](qint64 profile, const QString &name) {
            return await(db.insert(db.playlists(), PlaylistsCompanion::insert(profile, name, 0xFFC4B5A3))).value();
        };
        const qint64 full = playlist(a, "three");
        playlist(a, "empty");
        for (qint64 v : videos)
            DB_OK(await(db.insert(db.playlistVideos(), PlaylistVideosCompanion::insert(full, v))));

        ProfileVideoCounts counts(db);
        QSignalSpy spy(&counts, &ProfileVideoCounts::changed);
        QVERIFY(spy.wait(5000));
        // The default of -1 keeps a missing entry apart from a count of zero.
        QCOMPARE(counts.value().value(a, -1), 3);
        QCOMPARE(counts.value().value(b, -1), 0); // only its empty Unsorted playlist
        // Without a playlist a profile has no entry, so readers of the counts need a default of
        // their own.
        QVERIFY(!counts.value().contains(c));

        // One video in two playlists of a profile counts twice.
        const qint64 b1 = playlist(b, "one");
        const qint64 b2 = playlist(b, "two");
        DB_OK(await(db.insert(db.playlistVideos(), PlaylistVideosCompanion::insert(b1, videos[0]))));
        DB_OK(await(db.insert(db.playlistVideos(), PlaylistVideosCompanion::insert(b2, videos[0]))));
        // The counts follow the table by themselves. Both inserts must be seen before the value is
        // 2, so the comparison is retried.
        QTRY_COMPARE_WITH_TIMEOUT(counts.value().value(b, -1), 2, 5000);
    }
};

// Rendering widgets needs a full application object, unlike the tests of the profile actions.
QTEST_MAIN(TestProfiles)
#include "tst_profiles.moc"
