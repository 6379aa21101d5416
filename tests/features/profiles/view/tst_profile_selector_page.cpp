#include "features/profiles/view/add_profile_dialog.h"
#include "features/profiles/model/profile_icons.h"
#include "features/profiles/profile_providers.h"
#include "features/profiles/view/profile_selector_page.h"
#include "features/profiles/view/profile_circle.h"
#include "features/profiles/model/profile_grid_metrics.h"

#include "core/i18n/l10n.h"
#include "core/theme/child_friendly_theme.h"
#include "core/i18n/locale_controller.h"
#include "db_test_support.h"
#include "features/settings/model/edit_lock.h"
#include "features/settings/model/settings_repository.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class RecordingPush : public ProfilePushSink
{
public:
    QStringList calls;
    void pushProfileUpsert(const Profile &p) override { calls << "profile:" + p.name; }
    void pushPlaylistUpsert(const Playlist &p) override { calls << (p.isUncategorized ? "playlist:unsorted" : "playlist"); }
};

// A real account database with two profiles (one with a playlist entry) and the page's services.
struct World
{
    DbFixture dbf;
    SettingsRepository settings{*dbf.db, dbf.preferences};
    AllProfiles profiles{*dbf.db};
    ProfileVideoCounts counts{*dbf.db};
    EditLockNotifier lock{*dbf.db};
    ActiveProfileState active;
    RecordingPush push;
    MemoryAppLocaleStore store{"en"};
    LocaleController controller{store};
    QWidget window;
    QStringList went;
    qint64 busy = 0, idle = 0;

    World()
    {
        controller.restore().waitForFinished();
        installLocalizations(&window, &controller);
        window.resize(1200, 800);
        window.show(); // the page follows its width once shown
        busy = await(dbf.db->createProfile("Busy", 1, "icon:1")).value();
        idle = await(dbf.db->createProfile("Idle", 2, "icon:2")).value();
        const qint64 video = await(dbf.db->insert(dbf.db->videos(), VideosCompanion::insert("Warm-up", "local"))).value();
        const auto unsorted = await(dbf.db->getSingle(Select(dbf.db->playlists()).where(dbf.db->playlists().profileId.eq(busy))))
                                  .value();
        await(dbf.db->insert(dbf.db->playlistVideos(), PlaylistVideosCompanion::insert(unsorted->id, video)));
    }
    std::unique_ptr<ProfileSelectorPage> page(int width)
    {
        ProfileSelectorPage::Deps d{dbf.db.get(), &settings, &profiles, &counts, &lock, &active, &push, &controller,
                                    [this](const QString &to) { went << to; }, std::nullopt, {}};
        auto p = std::make_unique<ProfileSelectorPage>(d, &window);
        p->show();
        p->resize(width, 700);
        return p;
    }
    bool ready()
    {
        return QTest::qWaitFor([&] { return profiles.value().size() >= 3 && counts.value().value(busy, 0) > 0 && lock.isLoaded(); }, 10000);
    }
};

} // namespace

class TstProfileSelectorPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("card");
        QTest::newRow("1000") << 1000 << 4 << 140;
        QTest::newRow("600") << 600 << 3 << 140;
        QTest::newRow("300") << 300 << 2 << 98;
        QTest::newRow("200") << 200 << 2 << 76;
    }
    void gridByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, card);
        World w;
        QVERIFY(w.ready());
        auto page = w.page(width);
        QCOMPARE(page->columns(), columns);
        QCOMPARE(page->cardSize(), card);
    }

    // Each circle shows whole, its shadow too, whatever the window's size; the
    // page is the window here, under the application's style, as in the program.
    void circlesAreDrawnWhole_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1600x1000") << QSize(1600, 1000);
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("600x900") << QSize(600, 900);
        QTest::newRow("360x800") << QSize(360, 800);
    }
    void circlesAreDrawnWhole()
    {
        QFETCH(QSize, window);
        World w;
        QVERIFY(w.ready());
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &w.profiles, &w.counts, &w.lock, &w.active, &w.push,
                                    &w.controller, {}, std::nullopt, {}};
        QVERIFY(await(w.lock.setLocked(false)).ok()); // the add card too
        ProfileSelectorPage page(d);
        installLocalizations(&page, &w.controller);
        const PalvoTheme theme = ChildFriendlyTheme::build();
        page.setPalette(theme.palette);
        page.setStyleSheet(theme.styleSheet);
        page.resize(window);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.findChildren<ProfileCircle *>().size(), 3);
        QTRY_COMPARE(page.cardSize(), profileGridMetrics(window.width()).cardSize);
        const int s = page.cardSize();
        QList<QWidget *> circles;
        for (ProfileCircle *circle : page.findChildren<ProfileCircle *>())
            circles << circle;
        QTRY_VERIFY(page.findChild<QWidget *>(QStringLiteral("addProfile")));
        circles << page.findChild<QWidget *>(QStringLiteral("addProfile"));
        for (QWidget *circle : circles) {
            QVERIFY(circle->isVisible());
            QVERIFY(circle->width() == s && circle->height() >= s);
            QCOMPARE(circle->visibleRegion().boundingRect(), circle->rect());
        }
    }

    void lockDecidesTheMarks_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << true;
        QTest::newRow("unlocked") << false;
    }
    void lockDecidesTheMarks()
    {
        QFETCH(bool, locked);
        World w;
        QVERIFY(w.ready());
        QVERIFY(await(w.lock.setLocked(locked)).ok());
        auto page = w.page(800);
        QTRY_VERIFY(page->cards().size() >= 3);
        QList<ProfileSelectorPage::CardInfo> cards = page->cards();
        const bool hasAdd = cards.last().id == 0;
        QCOMPARE(hasAdd, !locked);
        if (hasAdd)
            cards.removeLast();
        for (const auto &c : cards) {
            QCOMPARE(c.editBadge, !locked);
            QCOMPARE(c.deleteMark, !locked && c.id != w.busy); // a profile with entries cannot be deleted here
        }
        // A tap still chooses: set at once, stored, then the library.
        page->tapCard(w.idle);
        QCOMPARE(w.active.value(), std::optional<qint64>(w.idle));
        QTRY_COMPARE(w.went, QStringList{"/library"});
        QCOMPARE(await(w.settings.getActiveProfileId()).value(), std::optional<qint64>(w.idle));
    }

    void deletingTheActiveProfileClearsIt()
    {
        World w;
        QVERIFY(w.ready());
        QVERIFY(await(w.lock.setLocked(false)).ok());
        ProfileSelectorPage::Deps d{w.dbf.db.get(), &w.settings, &w.profiles, &w.counts, &w.lock, &w.active, &w.push,
                                    nullptr, [&](const QString &to) { w.went << to; }, std::nullopt,
                                    [](QWidget *, const QString &title, const QString &, std::function<void(bool)> done) {
                                        QCOMPARE(title, QStringLiteral("Delete \"Idle\"?"));
                                        done(true);
                                    }};
        ProfileSelectorPage page(d, &w.window);
        page.tapCard(w.idle);
        QTRY_COMPARE(w.went.size(), 1);
        page.tapDelete(w.idle);
        QTRY_COMPARE(w.active.value(), std::nullopt);
        QTRY_COMPARE(await(w.settings.getActiveProfileId()).value(), std::nullopt);
        QTRY_VERIFY(std::none_of(page.cards().cbegin(), page.cards().cend(), [&](const auto &c) { return c.id == w.idle; }));
    }

    void addDialogNeedsAName()
    {
        World w;
        QVERIFY(w.ready());
        std::optional<bool> saved;
        QPointer<AddProfileDialog> dialog = showEditProfileDialog(&w.window, *w.dbf.db, &w.push, std::nullopt,
                                                                  [&](bool s) { saved = s; });
        for (const QString &blank : {QString(), QStringLiteral("   ")}) {
            dialog->nameField()->setText(blank);
            dialog->saveButton()->click();
            QCOMPARE(dialog->errorText(), QStringLiteral("Please enter a name"));
            QVERIFY(dialog);
        }
        dialog->nameField()->setText(" <b>Leo</b> ");
        dialog->selectColor(3);
        dialog->selectIcon(42);
        dialog->saveButton()->click();
        QTRY_VERIFY(saved.has_value());
        QVERIFY(*saved);
        QVERIFY(!dialog);
        QCOMPARE(w.push.calls, (QStringList{"profile:<b>Leo</b>", "playlist:unsorted"}));
        const auto rows = await(w.dbf.db->get(Select(w.dbf.db->profiles()).where(w.dbf.db->profiles().name.eq(QStringLiteral("<b>Leo</b>"))))).value();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].emoji, QStringLiteral("icon:42"));
        QCOMPARE(rows[0].color, qint64(kProfileColors[3]));
        QCOMPARE(w.active.value(), std::nullopt); // a new profile does not become active
    }
};

QTEST_MAIN(TstProfileSelectorPage)
#include "tst_profile_selector_page.moc"
