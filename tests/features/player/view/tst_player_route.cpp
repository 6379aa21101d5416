/*
 * Builds the player page through the same page table the program's routes use, inside a Scope
 * whose database, clock, metronome sound and router are replaced for the test. Both tests put
 * their overrides in place first, then register the page, match a location and make the widget.
 * One follows Back and the current player; the other sends a playing state through the page's
 * controller and watches the practice timer. Both end by destroying the page while the scope still
 * lives, to check what it leaves behind.
 */
#include "../player_fakes.h"
#include "../../../core/db/db_test_support.h"

#include "core/routing/root_navigator.h"
#include "core/routing/router.h"
#include "features/library/model/library_repository.h"
#include "features/metronome/model/metronome_audio.h"
#include "features/player/view/picture_area.h"
#include "features/player/view/player_page.h"
#include "features/practice_timer/model/practice_timer_controller.h"
#include "features/practice_timer/view/congrats_overlay_host.h"
#include "features/practice_timer/view/practice_badge.h"
#include "shell/routes/player_route.h"
#include "features/settings/settings_providers.h"

#include <QTest>

// The page table's "/player/:videoId" entry over the scope's real services: the
// page it builds plays what the location names and its Back goes through the router.
class TstPlayerRoute : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void route_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("back");
        QTest::newRow("with a playlist") << "/player/5?playlistId=12" << "/library/12";
        QTest::newRow("single video") << "/player/5" << "/library";
        // An id that is not a number does not stop the route from matching: Back leads to
        // /library, just as with no playlistId at all.
        QTest::newRow("lenient playlist id") << "/player/5?playlistId=x" << "/library";
    }
    void route()
    {
        QFETCH(QString, location);
        QFETCH(QString, back);
        // Declared before the scope, so destroyed after it: the factories below hold references to
        // this fixture.
        DbFixture dbf;
        Scope scope;
        // Moves the database out of the fixture, so this factory can deliver it only once;
        // everything after it must get the database from the scope.
        scope.override(appDatabaseProvider, [&dbf](Scope &) { return std::move(dbf.db); });
        scope.override(settingsRepositoryProvider, [&dbf](Scope &s) {
            return std::make_unique<SettingsRepository>(s.get(appDatabaseProvider), dbf.preferences);
        });
        scope.override(libraryRepositoryProvider, [&dbf](Scope &s) {
            LibraryRepository::Services services;
            services.db = &s.get(appDatabaseProvider);
            services.supportFolder = dbf.folders.applicationSupport();
            return std::make_unique<LibraryRepository>(std::move(services));
        });
        scope.override(clockProvider, [](Scope &) { return std::make_unique<FakeClock>(); });
        scope.override(metronomeAudioProvider, [](Scope &) { return std::make_unique<MetronomeAudio>(&ClickLog::bindings); });
        scope.override(routerProvider, [](Scope &) {
            // The guard inputs are constants, so the router's decisions do not depend on the
            // stored settings.
            return std::make_unique<Router>([] { return GuardInputs{true, true, true}; });
        });
        PageFactories pages;
        addPlayerPage(pages, scope);

        const std::optional<RouteMatch> match = matchRoute(location);
        QVERIFY(match);
        // The test owns the widget, and as a later local it goes before the scope even when a
        // check returns early.
        std::unique_ptr<QWidget> made(pages.make(*match));
        auto *page = qobject_cast<PlayerPage *>(made.get());
        QVERIFY(page);
        QCOMPARE(page->backDestination(), back);
        // Compares addresses: the scope must hold this very page's controller, not another one.
        QCOMPARE(scope.get(currentPlayerProvider).get(), &page->controller());
        page->goBack();
        // Polls, since the location may change only after goBack() has returned.
        QTRY_COMPARE(scope.get(routerProvider).state().location, back);
        made.reset();
        QCOMPARE(scope.get(currentPlayerProvider).get(), nullptr);
    }

    // The page from the route counts practice in the scope's timer and shows it.
    void pageCountsPractice()
    {
        DbFixture dbf;
        Scope scope;
        scope.override(appDatabaseProvider, [&dbf](Scope &) { return std::move(dbf.db); });
        scope.override(settingsRepositoryProvider, [&dbf](Scope &s) {
            return std::make_unique<SettingsRepository>(s.get(appDatabaseProvider), dbf.preferences);
        });
        scope.override(libraryRepositoryProvider, [&dbf](Scope &s) {
            LibraryRepository::Services services;
            services.db = &s.get(appDatabaseProvider);
            services.supportFolder = dbf.folders.applicationSupport();
            return std::make_unique<LibraryRepository>(std::move(services));
        });
        scope.override(clockProvider, [](Scope &) { return std::make_unique<FakeClock>(); });
        scope.override(metronomeAudioProvider, [](Scope &) { return std::make_unique<MetronomeAudio>(&ClickLog::bindings); });
        scope.override(routerProvider, [](Scope &) {
            return std::make_unique<Router>([] { return GuardInputs{true, true, true}; });
        });
        PageFactories pages;
        addPlayerPage(pages, scope);
        std::unique_ptr<QWidget> made(pages.make(*matchRoute(QStringLiteral("/player/5"))));
        auto *page = qobject_cast<PlayerPage *>(made.get());
        QVERIFY(page);
        QVERIFY(page->pictureArea()->badgeSlot()->findChild<PracticeBadge *>());
        QVERIFY(page->findChild<CongratsOverlayHost *>());

        // The cast holds because the override above makes a FakeClock.
        auto &clock = static_cast<FakeClock &>(scope.get(clockProvider));
        PracticeTimerController &practice = scope.get(practiceTimerProvider);
        // The timer gets ready asynchronously, so wait before sending it a playing state.
        QTRY_VERIFY(practice.initialized());
        page->show();
        clock.runPosted(); // after the first frame the page attaches the timer
        // Works on a copy and emits the signal by hand, so no media has to play; the controller's
        // own state stays as it was.
        PlayerState playing = page->controller().state();
        playing.isPlaying = true;
        Q_EMIT page->controller().changed(playing);
        // Checked without polling: the timer must start within the emit itself.
        QVERIFY(practice.state().active);
        made.reset(); // leaving stops the count
        // The timer belongs to the scope, so the reference is still valid after the page is gone.
        QVERIFY(!practice.state().active);
    }
};

QTEST_MAIN(TstPlayerRoute)
#include "tst_player_route.moc"
