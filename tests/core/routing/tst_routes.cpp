/*
 * Tests routing in layers: the redirect rule and the address matcher as plain functions, then the
 * router that applies the rule to a stack of locations, then the navigator that keeps a widget for
 * each location on that stack. Tables drive the functions and the stack steps; the other cases
 * drive a live Router through go, push, back and refresh. The router asks a callback for its guard
 * inputs, so a test changes a captured variable and then refreshes. The update check hook is
 * shared by the whole process, so a test that sets it also clears it at its end.
 */
#include "core/routing/root_navigator.h"
#include "core/routing/route_seams.h"
#include "core/routing/router.h"
#include "core/routing/update_check_hook.h"

#include <QDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// Lets a test table carry this type as a column. The macro specialises a Qt template, so it must
// stand outside the namespace below.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// An empty value means that the guard leaves the location alone; a value is the path to go to
// instead.
const std::optional<QString> stay;
std::optional<QString> to(const char *p) { return QString::fromLatin1(p); }
} // namespace

class TestRoutes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows fix which condition wins: share links first, then readiness, then sign-in, then the
    // profile. "not ready library" is signed in and has a profile, yet still goes to /starting,
    // because readiness is decided before both.
    void guard_data()
    {
        QTest::addColumn<bool>("profile");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<std::optional<QString>>("expected");
        // Share links pass whatever the sign-in state.
        QTest::newRow("share not ready") << false << "/share/receive" << false << false << stay;
        QTest::newRow("share signed in") << true << "/share/receive" << true << true << stay;
        // "/shared" begins with the same letters as "/share", so a guard that just compared the
        // start of the text would wrongly let it stay.
        QTest::newRow("share-like prefix is not share") << false << "/shared" << false << false << to("/starting");
        // Not ready: everything waits on /starting.
        QTest::newRow("not ready starting") << false << "/starting" << false << false << stay;
        QTest::newRow("not ready library") << true << "/library" << false << true << to("/starting");
        QTest::newRow("not ready sign-in") << false << "/sign-in" << false << false << to("/starting");
        // Ready, not signed in (no session or the anonymous account).
        QTest::newRow("anon library") << true << "/library" << true << false << to("/sign-in");
        QTest::newRow("anon profiles") << false << "/profiles" << true << false << to("/sign-in");
        QTest::newRow("anon starting") << false << "/starting" << true << false << to("/sign-in");
        QTest::newRow("anon sign-in") << false << "/sign-in" << true << false << stay;
        // Signed in without a profile.
        QTest::newRow("no profile library") << false << "/library" << true << true << to("/profiles");
        QTest::newRow("no profile settings") << false << "/settings" << true << true << to("/profiles");
        QTest::newRow("no profile devices") << false << "/devices" << true << true << to("/profiles");
        QTest::newRow("no profile player") << false << "/player/7" << true << true << to("/profiles");
        // This goes to /library although there is no profile yet. A single guard run gives one
        // step; a second run on /library leads on to /profiles, which redirectsChain checks.
        QTest::newRow("no profile sign-in") << false << "/sign-in" << true << true << to("/library");
        QTest::newRow("no profile starting") << false << "/starting" << true << true << to("/profiles");
        QTest::newRow("no profile profiles") << false << "/profiles" << true << true << stay;
        // Signed in with a profile.
        QTest::newRow("profile profiles") << true << "/profiles" << true << true << to("/library");
        QTest::newRow("profile starting") << true << "/starting" << true << true << to("/library");
        QTest::newRow("profile sign-in") << true << "/sign-in" << true << true << to("/library");
        QTest::newRow("profile player") << true << "/player/7" << true << true << stay;
        QTest::newRow("profile library") << true << "/library" << true << true << stay;
    }
    void guard()
    {
        QFETCH(bool, profile);
        QFETCH(QString, location);
        QFETCH(bool, ready);
        QFETCH(bool, signedIn);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(palvoRedirect(profile, location, ready, signedIn), expected);
    }

    // The guard runs again on its own redirect.
    void redirectsChain_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("profile");
        QTest::addColumn<QString>("ends");
        QTest::newRow("sign-in → library → profiles") << "/sign-in" << false << "/profiles";
        QTest::newRow("starting with profile") << "/starting" << true << "/library";
        // No redirect applies here, so the address must come back whole, with its query.
        QTest::newRow("query kept when staying") << "/player/12?playlistId=3" << true << "/player/12?playlistId=3";
    }
    void redirectsChain()
    {
        QFETCH(QString, location);
        QFETCH(bool, profile);
        QFETCH(QString, ends);
        // The profile is the one input that varies; the other two stay true. From /sign-in without
        // a profile the first run gives /library, the second /profiles, and the third lets it
        // stand, which ends the chain.
        QCOMPARE(resolveLocation(location, GuardInputs{profile, true, true}).location, ends);
    }

    // Where found is false the remaining columns are not compared, so their values are just
    // fillers. A bad id in the path refuses the whole match, while a bad playlistId in the query
    // is dropped: /player/12?playlistId=abc still finds video 12, with no playlist.
    void match_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("route");
        QTest::addColumn<qint64>("videoId");    // -1: none
        QTest::addColumn<qint64>("playlistId"); // -1: none
        QTest::addColumn<QString>("token");     // "-": none
        // This address also has the shape of /library/:playlistId. The fixed word has to be tried
        // first, since read as an id it would fail like /library/abc below and match nothing.
        QTest::newRow("favorites before :playlistId") << "/library/favorites" << true << int(Route::favorites) << -1LL << -1LL << "-";
        QTest::newRow("playlist 5") << "/library/5" << true << int(Route::playlistDetail) << -1LL << 5LL << "-";
        QTest::newRow("playlist abc") << "/library/abc" << false << 0 << -1LL << -1LL << "-";
        QTest::newRow("player with bad playlist") << "/player/12?playlistId=abc" << true << int(Route::player) << 12LL << -1LL << "-";
        QTest::newRow("player plain") << "/player/12" << true << int(Route::player) << 12LL << -1LL << "-";
        QTest::newRow("player with playlist") << "/player/12?playlistId=4" << true << int(Route::player) << 12LL << 4LL << "-";
        QTest::newRow("player abc") << "/player/abc" << false << 0 << -1LL << -1LL << "-";
        // Negative video ids do not match, so -1 in the videoId column cannot be mistaken for a
        // real id.
        QTest::newRow("player negative") << "/player/-3" << false << 0 << -1LL << -1LL << "-";
        QTest::newRow("share token") << "/share/receive?token=AbC_-1" << true << int(Route::shareReceive) << -1LL << -1LL << "AbC_-1";
        QTest::newRow("share no token") << "/share/receive" << true << int(Route::shareReceive) << -1LL << -1LL << "-";
        QTest::newRow("unknown") << "/nowhere" << false << 0 << -1LL << -1LL << "-";
        QTest::newRow("devices") << "/devices" << true << int(Route::devices) << -1LL << -1LL << "-";
    }
    void match()
    {
        QFETCH(QString, location);
        QFETCH(bool, found);
        QFETCH(int, route);
        QFETCH(qint64, videoId);
        QFETCH(qint64, playlistId);
        QFETCH(QString, token);
        const std::optional<RouteMatch> m = matchRoute(location);
        QCOMPARE(m.has_value(), found);
        // The comparison above has passed, so an empty match here is what the row expects. The
        // lines below read through m and need a value.
        if (!m)
            return;
        QCOMPARE(int(m->route), route);
        QCOMPARE(m->videoId.value_or(-1), videoId);
        QCOMPARE(m->playlistId.value_or(-1), playlistId);
        QCOMPARE(m->token.value_or(QStringLiteral("-")), token);
    }

    // The scope's router follows the sign-in seam at once, without a navigation.
    void routerFollowsSignIn()
    {
        struct Auth : AuthSeam
        {
            bool signedIn = false;
            bool isSignedIn() const override { return signedIn; }
            // The flag has to change before the signal goes out: a listener that calls
            // isSignedIn() while handling changed() would otherwise still see the old state.
            void signInOut(bool on) { signedIn = on; Q_EMIT changed(); }
        };
        Scope scope;
        Auth *auth = nullptr;
        // The override must be in place before the router is asked for, because making the router
        // is what makes this Auth and fills the pointer. The scope owns the object, so auth is
        // borrowed and is valid only as long as the scope keeps it.
        scope.override(authSeamProvider, [&auth](Scope &) {
            auto a = std::make_unique<Auth>();
            auth = a.get();
            return a;
        });
        Router &router = scope.get(routerProvider);
        QCOMPARE(router.currentPath(), QStringLiteral("/starting"));
        router.go(QStringLiteral("/library"));
        QCOMPARE(router.currentPath(), QStringLiteral("/starting"));
        auth->setReady(true);
        QCOMPARE(router.currentPath(), QStringLiteral("/sign-in"));
        // The profile must be set before signing in; without one the guard would lead on from
        // /library to /profiles.
        scope.get(activeProfileSeamProvider).setId(3);
        auth->signInOut(true);
        QCOMPARE(router.currentPath(), QStringLiteral("/library"));
        QSignalSpy spy(&router, &Router::changed);
        auth->signInOut(false);
        QCOMPARE(router.currentPath(), QStringLiteral("/sign-in"));
        // The spy was made after the earlier moves, so it counts the sign-out alone: one change of
        // page gives one signal.
        QCOMPARE(spy.size(), 1);
    }

    // The page stack: each step is "go X", "push X", "back", "out" (the session
    // goes), "in" (signed in again), "hold" or "release" (a refresh hold).
    void stack_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected"); // the stack, bottom first
        QTest::addColumn<int>("pops");
        // The steps are split at semicolons with no trimming, so a space after a semicolon would
        // become part of the next step and keep it from being recognised.
        const auto steps = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(';')); };
        QTest::newRow("push then back") << steps("go /library;push /player/7?playlistId=2;back") << "/library" << 1;
        QTest::newRow("push stacks") << steps("go /library;push /devices") << "/library|/devices" << 0;
        QTest::newRow("back on a stack of one") << steps("go /library;back") << "/library" << 0;
        QTest::newRow("go replaces the stack") << steps("go /library;push /devices;go /settings") << "/settings" << 0;
        // With a session and a profile, /sign-in is redirected to /library. A redirected push
        // clears the stack instead of adding to it, so neither /settings nor /devices is left
        // beneath.
        QTest::newRow("a guarded push replaces the stack") << steps("go /settings;push /devices;push /sign-in") << "/library" << 0;
        QTest::newRow("sign-out with a pushed page") << steps("go /library;push /devices;out") << "/sign-in" << 0;
        QTest::newRow("a refresh keeps a stack whose top may stay") << steps("go /library;push /devices;in") << "/library|/devices" << 0;
        // Share links pass the guard in any state, so signing out leaves both entries in place.
        // The back then uncovers /library, which the guard turns into /sign-in; the pop is counted
        // all the same.
        QTest::newRow("back to a page the guard now refuses")
            << steps("go /library;push /share/receive;out;back") << "/sign-in" << 1;
        // Without the hold, signing in would move the page from /sign-in to /library at once.
        QTest::newRow("a hold keeps the page until it goes") << steps("out;go /sign-in;hold;in") << "/sign-in" << 0;
        QTest::newRow("the hold's end runs the refresh") << steps("out;go /sign-in;hold;in;release") << "/library" << 0;
    }
    void stack()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        QFETCH(int, pops);
        GuardInputs inputs{true, true, true};
        // The lambda refers to inputs instead of copying it, so a flag changed by a later step is
        // seen at the next guard run. For the same reason inputs is declared before the router.
        Router router([&inputs] { return inputs; });
        QSignalSpy popped(&router, &Router::popped);
        // Declared after the router, so it is destroyed before it. In the row that holds and does
        // not release, the hold ends when the function does, after the comparisons and while the
        // router and inputs still exist.
        Router::Hold hold;
        for (const QString &step : steps) {
            // Takes everything after the first space: "go /library" gives "/library", and a
            // one-word step gives an empty string.
            const QString arg = step.section(QLatin1Char(' '), 1);
            if (step.startsWith(QLatin1String("go ")))
                router.go(arg);
            else if (step.startsWith(QLatin1String("push ")))
                router.push(arg);
            else if (step == QLatin1String("back")) {
                // back() reports whether there was a page to return to. The size must be read
                // before the call, since a successful back makes the stack shorter.
                const bool beneath = router.stack().size() > 1;
                QCOMPARE(router.back(), beneath);
            }
            else if (step == QLatin1String("hold"))
                hold = router.holdRefresh();
            else if (step == QLatin1String("release"))
                hold.reset();
            else {
                // Any other word ends up here: "in" signs in and everything else signs out, so a
                // new kind of step needs a branch of its own above.
                inputs.signedIn = step == QLatin1String("in");
                router.refresh();
            }
        }
        QStringList shown;
        for (const RouterState &state : router.stack())
            shown << state.location;
        QCOMPARE(shown.join(QLatin1Char('|')), expected);
        QCOMPARE(popped.size(), pops);
    }

    // A hold that outlives its router does nothing when it goes: the refresh that
    // waited for it had no router left to run on.
    void holdOutlivesRouter()
    {
        int guardRuns = 0;
        GuardInputs inputs{true, true, true};
        // Declared outside the block so that it is still held when the router is destroyed. The
        // counter and the inputs are out here too, because the router's lambda refers to them.
        Router::Hold hold;
        {
            Router router([&] {
                ++guardRuns;
                return inputs;
            });
            router.go(QStringLiteral("/library"));
            hold = router.holdRefresh();
            inputs.signedIn = false;
            // Read just before the refresh, so that guard runs from the earlier calls do not
            // count.
            const int beforeRefresh = guardRuns;
            router.refresh();
            QCOMPARE(guardRuns, beforeRefresh); // it waits for the hold
            QCOMPARE(router.state().location, QStringLiteral("/library"));
        }
        // Read once the router is gone, so the reset below is the one thing left that could raise
        // the count.
        const int afterRouter = guardRuns;
        hold.reset();
        QCOMPARE(guardRuns, afterRouter);
    }

    // Pages beneath the top stay as they were; a back deletes only the top one
    // and asks for an update check, and so does a dialog of the window closing.
    void navigatorKeepsPagesBeneath()
    {
        int checks = 0;
        // Its address matters, not its value: the hook uses it to tell whose check is installed.
        const int owner = 0;
        UpdateCheckHook::set(&owner, [&checks] { ++checks; });
        Router router([] { return GuardInputs{true, true, true}; });
        PageFactories pages;
        int made = 0;
        for (Route route : {Route::library, Route::devices, Route::player})
            pages.set(route, [&made](const RouteMatch &m) {
                ++made;
                auto *w = new QWidget;
                w->setObjectName(m.location);
                return w;
            });
        QWidget window;
        // The window is the parent and deletes the navigator. The router and the factories are
        // declared before the window, so they outlive the navigator that uses them.
        auto *nav = new RootNavigator(router, pages, &window);
        window.resize(400, 300);
        // The window has to be shown, because isVisible() is false for a child of a hidden window,
        // whatever the navigator did with its pages.
        window.show();
        router.go(QStringLiteral("/library"));
        // A QPointer becomes null when its widget is deleted, which lets the checks below tell a
        // page that was kept from one that was removed.
        QPointer<QWidget> library = nav->currentPage();
        router.push(QStringLiteral("/devices"));
        QPointer<QWidget> devices = nav->currentPage();
        QCOMPARE(devices->objectName(), QStringLiteral("/devices"));
        QVERIFY(library && !library->isVisible() && devices->isVisible());
        QCOMPARE(nav->pageCount(), 2);
        QCOMPARE(checks, 0);

        QVERIFY(router.back());
        QVERIFY(devices.isNull());
        QCOMPARE(nav->currentPage(), library.data());
        QVERIFY(library->isVisible());
        // Still two, one for /library and one for /devices: coming back shows the kept widget and
        // does not call the library factory again.
        QCOMPARE(made, 2);
        QCOMPARE(checks, 1);

        auto *dialog = new QDialog(library);
        dialog->show();
        QCOMPARE(checks, 1);
        // Opening the dialog left the count at 1; closing it makes it 2. reject() hides the dialog
        // without deleting it, so the test deletes it afterwards.
        dialog->reject();
        QCOMPARE(checks, 2);
        delete dialog;

        // A go to the page beneath keeps it and removes the one over it, no pop.
        router.push(QStringLiteral("/player/3"));
        QPointer<QWidget> player = nav->currentPage();
        router.go(QStringLiteral("/library"));
        QVERIFY(player.isNull());
        QCOMPARE(nav->currentPage(), library.data());
        QCOMPARE(nav->pageCount(), 1);
        QCOMPARE(checks, 2);
        // The installed lambda refers to the local counter, so it has to be removed before this
        // function returns.
        UpdateCheckHook::clearIfOwner(&owner);
    }

    // Pages come from their factories, the old page is gone when the next shows,
    // a malformed id shows the error page, and only pops ask for an update check.
    void navigator()
    {
        int checks = 0;
        const int owner = 0;
        UpdateCheckHook::set(&owner, [&checks] { ++checks; });
        Router router([] { return GuardInputs{true, true, true}; });
        PageFactories pages;
        std::optional<RouteMatch> made;
        pages.set(Route::player, [&made](const RouteMatch &m) {
            made = m;
            auto *w = new QWidget;
            w->setObjectName(QStringLiteral("player"));
            return w;
        });
        RootNavigator nav(router, pages);
        QCOMPARE(router.rootNavigator(), &nav);
        router.go(QStringLiteral("/player/7?playlistId=2"));
        QPointer<QWidget> player = nav.currentPage();
        QCOMPARE(player->objectName(), QStringLiteral("player"));
        QCOMPARE(made->playlistId, std::optional<qint64>(2));
        // The matcher finds no route for an id that is not a number, so the player factory does
        // not apply and the error page takes the place of the player.
        router.go(QStringLiteral("/player/abc"));
        QVERIFY(player.isNull());
        QCOMPARE(nav.currentPage()->objectName(), QStringLiteral("routerErrorPage"));

        // This page goes straight onto the navigator, without an address in the router. The first
        // pop removes it and asks for one check; the second finds no page above the router's own,
        // returns false and asks for none.
        nav.push(new QWidget);
        QCOMPARE(checks, 0);
        QVERIFY(nav.pop());
        QCOMPARE(checks, 1);
        QVERIFY(!nav.pop());
        QCOMPARE(checks, 1);
        UpdateCheckHook::clearIfOwner(&owner);
    }

    // A later set() takes the hook over, and the earlier owner's clear is then ignored. An owner
    // that goes away late therefore cannot remove the check of the one that replaced it.
    void hookOwnership()
    {
        int older = 0, newer = 0;
        // Both are 0, but two separate variables have different addresses, and that is enough to
        // tell the owners apart.
        const int a = 0, b = 0;
        UpdateCheckHook::set(&a, [&older] { ++older; });
        UpdateCheckHook::set(&b, [&newer] { ++newer; });
        UpdateCheckHook::clearIfOwner(&a);
        UpdateCheckHook::run();
        QCOMPARE(older, 0);
        QCOMPARE(newer, 1);
        UpdateCheckHook::clearIfOwner(&b);
        QVERIFY(!UpdateCheckHook::isSet());
    }
};

// The navigator tests create widgets, which need the application object that this macro sets up.
QTEST_MAIN(TestRoutes)
#include "tst_routes.moc"
