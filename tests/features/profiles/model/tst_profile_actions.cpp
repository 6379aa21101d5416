/*
 * Checks the functions that save, choose and delete a profile, and the arithmetic of the profile
 * grid, without any widget. Each database test opens its own fixture and runs the real statements.
 * The functions report through callbacks, so the tests keep the event loop turning until a result
 * arrives. They then compare the rows, the in-memory active profile and the recorded pushes,
 * because a change has to reach all of them consistently.
 */
#include "features/profiles/model/profile_actions.h"
#include "features/profiles/model/profile_grid_metrics.h"
#include "features/profiles/profile_providers.h"

#include "db_test_support.h"
#include "features/settings/model/settings_repository.h"

#include <QTest>

namespace {

// Keeps one string per push in call order, so comparing the list checks content, number and order
// together. An unsorted playlist of profile 4 is recorded as "playlist:unsorted:4".
class RecordingPush : public ProfilePushSink
{
public:
    QStringList calls;
    void pushProfileUpsert(const Profile &p) override { calls << "profile:" + p.name; }
    void pushPlaylistUpsert(const Playlist &p) override
    {
        calls << QStringLiteral("playlist:%1:%2").arg(p.isUncategorized ? "unsorted" : p.name).arg(p.profileId);
    }
};

// Turns the callback into a return value by running the event loop until it has been called. A
// timeout is reported as failed, which the callers' comparisons then show.
ProfileSaveResult save(AppDatabase &db, ProfilePushSink *push, ProfileDraft draft)
{
    std::optional<ProfileSaveResult> result;
    QObject context;
    saveProfile(&context, db, push, std::move(draft), [&](ProfileSaveResult r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return ProfileSaveResult::failed;
    return *result;
}

Profile profile(AppDatabase &db, qint64 id)
{
    // A missing row becomes a default Profile, so a test fails in its comparison instead of
    // reading an empty optional.
    return await(db.getSingle(Select(db.profiles()).where(db.profiles().id.eq(id)))).value().value_or(Profile{});
}

} // namespace

class TstProfileActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // 748 and 747 lie on either side of a column change. Cards keep their 140 px down to two
    // columns and shrink only below that: 98 px at a width of 300, 76 px at 200.
    void gridMetrics_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("card");
        QTest::newRow("1000") << 1000 << 4 << 140;
        QTest::newRow("748, the 4-column edge") << 748 << 4 << 140;
        QTest::newRow("747") << 747 << 3 << 140;
        QTest::newRow("600") << 600 << 3 << 140;
        QTest::newRow("567") << 567 << 2 << 140;
        QTest::newRow("300") << 300 << 2 << 98;
        QTest::newRow("200") << 200 << 2 << 76;
    }
    void gridMetrics()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, card);
        const ProfileGridMetrics m = profileGridMetrics(width);
        QCOMPARE(m.columns, columns);
        QCOMPARE(m.cardSize, card);
    }

    void blankNamesSaveNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("tabs and newline") << "\t\n ";
    }
    void blankNamesSaveNothing()
    {
        QFETCH(QString, name);
        DbFixture f;
        RecordingPush push;
        // Compared with a count taken beforehand, since a new database is not empty.
        const auto before = await(f.db->get(Select(f.db->profiles()))).value().size(); // the seeded profile
        // No id in the draft means a new profile; nameMissing must come back before anything is
        // written or pushed.
        QCOMPARE(save(*f.db, &push, {std::nullopt, name, 0xFF0000, "icon:3"}), ProfileSaveResult::nameMissing);
        QCOMPARE(await(f.db->get(Select(f.db->profiles()))).value().size(), before);
        QVERIFY(push.calls.isEmpty());
    }

    void createThenEditPushesWhatWasWritten()
    {
        DbFixture f;
        RecordingPush push;
        QCOMPARE(save(*f.db, &push, {std::nullopt, "  Mia ", 0xFF0000, "icon:3"}), ProfileSaveResult::saved);
        const auto rows = await(f.db->get(Select(f.db->profiles()).where(f.db->profiles().name.eq(QStringLiteral("Mia"))))).value();
        QCOMPARE(rows.size(), 1);
        const Profile created = rows.first();
        QCOMPARE(created.name, QStringLiteral("Mia"));
        // Creating a profile also creates its unsorted playlist, and the profile is pushed first.
        QCOMPARE(push.calls, (QStringList{"profile:Mia", QStringLiteral("playlist:unsorted:%1").arg(created.id)}));

        // Sets two columns that a draft does not carry. The edit below must leave them as they
        // are, which a rewrite of the whole row would not.
        DB_OK(await(f.db->update(f.db->profiles(), ProfilesCompanion{.sortOrder = 7, .cloudProfileId = QString("c-1")},
                                 f.db->profiles().id.eq(created.id))));
        push.calls.clear();
        QCOMPARE(save(*f.db, &push, {created.id, "Mia B", 0x00FF00, "icon:9"}), ProfileSaveResult::saved);
        const Profile edited = profile(*f.db, created.id);
        QCOMPARE(edited.name, QStringLiteral("Mia B"));
        QCOMPARE(edited.color, qint64(0x00FF00));
        QCOMPARE(edited.emoji, QStringLiteral("icon:9"));
        QCOMPARE(edited.sortOrder, qint64(7));
        QCOMPARE(edited.cloudProfileId, std::optional<QString>("c-1"));
        // An edit pushes the profile alone, as its playlist has not changed.
        QCOMPARE(push.calls, QStringList{"profile:Mia B"});
    }

    void deletingClearsActiveOnlyForThatProfile_data()
    {
        QTest::addColumn<bool>("deleteActive");
        QTest::newRow("the active profile") << true;
        QTest::newRow("another profile") << false;
    }
    void deletingClearsActiveOnlyForThatProfile()
    {
        QFETCH(bool, deleteActive);
        DbFixture f;
        SettingsRepository settings(*f.db, f.preferences);
        ActiveProfileState active;
        const qint64 a = await(f.db->createProfile("A", 1, "icon:0")).value();
        const qint64 b = await(f.db->createProfile("B", 2, "icon:1")).value();
        QObject context;
        bool stored = false;
        chooseProfile(&context, active, settings, a, [&] { stored = true; });
        // Memory changes within the call, while the stored setting follows asynchronously; hence
        // no retry here and a wait below.
        QCOMPARE(active.value(), std::optional<qint64>(a)); // at once
        QTRY_VERIFY(stored);
        QCOMPARE(await(settings.getActiveProfileId()).value(), std::optional<qint64>(a));

        std::optional<bool> deleted;
        deleteProfileOnDevice(&context, *f.db, settings, active, deleteActive ? a : b, [&](const DbStatus &ok) { deleted = ok.ok(); });
        QTRY_VERIFY(deleted.has_value());
        QVERIFY(*deleted);
        // Deleting B must leave A active both in memory and in the settings; deleting A clears
        // both.
        const auto expected = deleteActive ? std::nullopt : std::optional<qint64>(a);
        QCOMPARE(active.value(), expected);
        QTRY_COMPARE(await(settings.getActiveProfileId()).value(), expected);
        // The deleted profile's playlists, the unsorted one included, have to go with it.
        QCOMPARE(await(f.db->get(Select(f.db->playlists()).where(f.db->playlists().profileId.eq(deleteActive ? a : b))))
                     .value()
                     .size(),
                 0);
    }
};

// No widgets are used, so an application object without a GUI is enough; it still provides the
// event loop that the waits need.
QTEST_GUILESS_MAIN(TstProfileActions)
#include "tst_profile_actions.moc"
