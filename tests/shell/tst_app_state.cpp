/*
 * Drives AppState through start-up, reveal, incoming links, resume, Escape and closing, with fakes
 * behind its seams, and checks the order of calls, the stored values and the page the router ends
 * on. A World holds the scope with the fakes, the recorded window and exit, and the virtual clock.
 * A test fills in the fakes and the sign-in state first, then calls make() and start() or a single
 * entry point. Most fakes answer with finished futures, so much of a flow is over when the call
 * returns; run() moves time on for the rest. The fakes share one journal, which makes their order
 * comparable.
 */
#include "shell/app_state.h"
#include "shell/seams.h"
#include "core/network/session_expired_hook.h"
#include "core/platform/app_links.h"
#include "core/routing/route_seams.h"
#include "core/routing/router.h"
#include "core/routing/update_check_hook.h"
#include "features/library/library_providers.h"
#include "l10n/app_localizations.h"

#include "fake_clock.h"
#include "app_fakes.h"
#include "log_capture.h"

#include <QTest>
#include <QUrlQuery>
#include <QWidget>

namespace {
// World's constructor empties it. It is shared by the whole program, so two Worlds alive at once
// would mix their entries.
QStringList journal; // the order of seam calls across fakes

// The fields up to kiosk are filled by the test before the start; applied and stored record what
// came back. applied stays empty until apply() is called, which lets a test tell defaults apart
// from no call.
struct FakeSettings : StartupSettingsSeam
{
    QString locale = QStringLiteral("system");
    RubyMode ruby = RubyMode::kanjiOnly;
    StartupValues rest;
    QSet<qint64> profiles;
    bool throwOnRead = false, kiosk = false;
    std::optional<StartupValues> applied;
    QStringList stored;
    QFuture<QString> appLocale() override
    {
        // The error travels inside the future, as from an asynchronous read, and is not thrown at
        // the caller. Its text is looked for in the log by failingSettingsReadStillStarts.
        if (throwOnRead)
            return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(std::runtime_error("disk I/O error")));
        return QtFuture::makeReadyFuture(locale);
    }
    QFuture<RubyMode> rubyMode() override { return QtFuture::makeReadyFuture(ruby); }
    QFuture<void> storeRubyModeAndLocale(RubyMode r, const QString &l) override
    {
        // Two entries in a fixed order, mode before locale; settingsValues compares the list as a
        // whole.
        stored << QStringLiteral("ruby_mode=") + rubyModeName(r) << QStringLiteral("app_locale=") + l;
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> readRest(StartupValues &v) override
    {
        // The locale and mode already in v are kept and all else is taken from rest. Values put
        // into rest.appLocale or rest.rubyMode therefore have no effect; tests set locale and ruby
        // instead.
        const QString l = v.appLocale;
        const RubyMode r = v.rubyMode;
        v = rest;
        v.appLocale = l;
        v.rubyMode = r;
        return QtFuture::makeReadyFuture();
    }
    void apply(const StartupValues &v) override { applied = v; journal << QStringLiteral("apply"); }
    QFuture<bool> profileExists(qint64 id) override { return QtFuture::makeReadyFuture(profiles.contains(id)); }
    bool kioskMode() const override { return kiosk; }
    // The state in memory and the stored value are separate calls. This one changes the flag and
    // leaves no record, storeKioskMode records and leaves the flag alone, so a test can see that
    // both were made.
    void setKioskModeState(bool on) override { kiosk = on; }
    QFuture<void> storeKioskMode(bool on) override
    {
        stored << QStringLiteral("kiosk_mode=%1").arg(on ? "true" : "false");
        return QtFuture::makeReadyFuture();
    }
};

struct FakeSync : SyncSeam
{
    QString failAt;
    // The name is written to the journal before the failure is decided, so a failing step is still
    // the last entry. syncBootstrap's expected lists are cut on that basis.
    QFuture<void> step(const QString &name)
    {
        journal << name;
        if (name == failAt)
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("boom at " + name.toStdString())));
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> runLibraryRepairOnce() override
    {
        // Recorded ahead of the repair itself: the entry reads "hook set=1" when the
        // session-expired hook was already installed at that moment, and "hook set=0" otherwise.
        journal << QStringLiteral("hook set=%1").arg(SessionExpiredHook::isInstalled());
        return step(QStringLiteral("repair"));
    }
    QFuture<void> loadDownloadSettings() override { return step(QStringLiteral("downloadSettings")); }
    void setHooks(Hooks h) override { journal << QStringLiteral("hooks"); cost = h.connectionCost; }
    QFuture<bool> start() override
    {
        journal << QStringLiteral("syncStart");
        if (failAt == QLatin1String("syncStart"))
            return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error("boom")));
        return QtFuture::makeReadyFuture(false);
    }
    QFuture<void> onResumed() override { journal << QStringLiteral("onResumed"); return QtFuture::makeReadyFuture(); }
    // Empty until setHooks has run, so it must be tested before it is called.
    std::function<NetworkCost()> cost;
};

struct FakeAuthFlow : AuthFlowSeam
{
    QString failAt;
    bool adopt = true;
    QFuture<void> bootstrap() override
    {
        journal << QStringLiteral("authBootstrap");
        if (failAt == QLatin1String("authBootstrap"))
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("malformed")));
        return QtFuture::makeReadyFuture();
    }
    QFuture<bool> adoptOAuthResult(const QUrl &link) override
    {
        const QUrlQuery q(link);
        // A link is adopted only when all three values are present and adopt is true. A link with
        // token and userUid but no deviceUid gives false.
        const bool complete = q.hasQueryItem("token") && q.hasQueryItem("userUid") && q.hasQueryItem("deviceUid");
        journal << QStringLiteral("adopt");
        return QtFuture::makeReadyFuture(adopt && complete);
    }
};

// Only the session is faked here. Whether the sign-in state is known yet is the base class's ready
// flag, which signedIn() sets separately.
struct FakeGuardAuth : AuthSeam
{
    bool signedIn = false;
    bool isSignedIn() const override { return signedIn; }
};

struct FakeVoice : VoiceSeam
{
    QFuture<void> initialize() override { journal << QStringLiteral("voice"); return QtFuture::makeReadyFuture(); }
};

struct FakeCamera : CameraSeam
{
    bool recording = false;
    // The test holds the other end of the stop. Until it calls finish() the future stays open,
    // which is how a recording that hangs is acted out.
    std::shared_ptr<QPromise<void>> stop = std::make_shared<QPromise<void>>();
    bool isRecording() const override { return recording; }
    QFuture<void> stopRecording() override
    {
        journal << QStringLiteral("stopRecording");
        stop->start();
        return stop->future();
    }
};

// files is what the dialog will hand back; the other fields record what the import flow passed in.
// allowed() answers true, so the links test decides between outcomes by the link and by files
// alone.
struct FakeImport : WebImportSeam
{
    QStringList files, lines, pending;
    std::optional<QString> gotUrl, gotCookies;
    QFuture<QStringList> showDialog(QWidget *, const QString &url, const std::optional<QString> &cz) override
    {
        journal << QStringLiteral("dialog");
        gotUrl = url;
        gotCookies = cz;
        return QtFuture::makeReadyFuture(files);
    }
    QFuture<bool> allowed() override { return QtFuture::makeReadyFuture(true); }
    void log(const QString &l) override { lines << l; }
    void addPendingFiles(const QStringList &f) override { pending << f; }
};

struct FakeDrain : WriteDrainSeam
{
    QFuture<void> drain() override { journal << QStringLiteral("drain"); return QtFuture::makeReadyFuture(); }
};

// One scope with every seam replaced, the window, the links and a virtual clock.
struct World
{
    Scope scope;
    RecordingWindow window;
    AppLinks links;
    NoProcessRunner runner;
    RecordingExit exit;
    // Points into the AppState that make() builds: null before that call and dangling once app is
    // reset, so run() may only be used in between. The fakes' pointers below belong to the scope
    // and live as long as the World.
    FakeClock *clock = nullptr;
    FakeSettings *settings = nullptr;
    FakeSync *sync = nullptr;
    FakeAuthFlow *authFlow = nullptr;
    FakeGuardAuth *auth = nullptr;
    FakeCamera *camera = nullptr;
    FakeImport *import = nullptr;
    std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
    QWidget dialogHost;
    // Declared after the scope, window, links, runner and exit it works on, so it is destroyed
    // before them.
    std::unique_ptr<AppState> app;
    QList<std::pair<QString, int>> messages;

    // Replaces the provider's factory with one that makes the fake, and returns a plain pointer
    // for the test's use while the scope keeps ownership.
    template<typename T, typename S>
    T *install(const Provider<S> &p)
    {
        T *raw = nullptr;
        scope.override(p, [&raw](Scope &) {
            auto made = std::make_unique<T>();
            raw = made.get();
            return std::unique_ptr<S>(std::move(made));
        });
        // Forces the fake to be built now. The factory writes through a reference to the local
        // raw, which is gone after the return, so a later first get would write to a dead variable
        // and the caller would hold null.
        scope.get(p);
        return raw;
    }

    World()
    {
        // The journal and the session-expired hook are static and outlive a World. Without the
        // clear, a hook left by an earlier test could give "hook set=1" by itself.
        journal.clear();
        SessionExpiredHook::clear();
        settings = install<FakeSettings>(startupSettingsSeamProvider);
        sync = install<FakeSync>(syncSeamProvider);
        authFlow = install<FakeAuthFlow>(authFlowSeamProvider);
        auth = install<FakeGuardAuth>(authSeamProvider);
        camera = install<FakeCamera>(cameraSeamProvider);
        import = install<FakeImport>(webImportSeamProvider);
        // No pointer is kept for these two; they are seen only through their journal entries.
        install<FakeVoice>(voiceSeamProvider);
        install<FakeDrain>(writeDrainSeamProvider);
    }

    // Kept apart from the constructor so that a test can set the fakes, the session and the
    // router's location before AppState sees them.
    AppState &make()
    {
        auto timers = std::make_unique<FakeClock>();
        // Taken before the clock is moved away with the environment; afterwards timers is null.
        clock = timers.get();
        app = std::make_unique<AppState>(AppEnv{scope, window, &links, runner, exit, std::move(timers),
                                                QStringLiteral("/opt/palvo/palvo"), [this] { return &dialogHost; },
                                                [this] { return english.get(); }});
        // There is no context object, so the connection lasts as long as app does. The text is
        // kept together with its display time in milliseconds.
        QObject::connect(app.get(), &AppState::messageRequested, [this](const QString &t, int ms) { messages << std::pair{t, ms}; });
        return *app;
    }
    Router &router() { return scope.get(routerProvider); }
    // Virtual time in 1 ms steps; futures resume their flows through the event loop.
    void run(int ms)
    {
        // Lets flows waiting on finished futures go on before any time passes, so timers they set
        // count from the present moment.
        QCoreApplication::processEvents();
        for (int i = 0; i < ms; ++i) {
            // Time moves by one and the events are handled before the next step. In one big jump,
            // a timer set by a flow halfway through would start from the end of the jump and fire
            // too late.
            clock->advanceMs(1);
            QCoreApplication::processEvents();
        }
        // A last round that adds no time, for work the final step's events have set off. Over the
        // whole call the clock moves by exactly ms.
        clock->advanceMs(0);
        QCoreApplication::processEvents();
    }
    void signedIn(std::optional<qint64> profile = std::nullopt)
    {
        auth->signedIn = true;
        scope.get(activeProfileSeamProvider).setId(profile);
        // Ready is set last, so whatever reacts to it already finds the session and the profile in
        // place.
        auth->setReady(true);
    }
};
} // namespace

// The tests build their own World, so they can run in any order or alone.
class TestAppState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingsValues_data()
    {
        QTest::addColumn<int>("ruby");
        QTest::addColumn<int>("appliedRuby");
        QTest::addColumn<QString>("appliedLocale");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("english becomes kanjiWithRuby and en")
            << int(RubyMode::english) << int(RubyMode::kanjiWithRuby) << "en" << QStringList{"ruby_mode=kanjiWithRuby", "app_locale=en"};
        QTest::newRow("other modes kept") << int(RubyMode::hiraganaOnly) << int(RubyMode::hiraganaOnly) << "fr" << QStringList{};
    }
    void settingsValues()
    {
        QFETCH(int, ruby);
        World w;
        // Both rows start from fr. In english mode the locale must turn into en and the mode into
        // kanjiWithRuby, with both written back; in hiraganaOnly fr stays and nothing is stored.
        w.settings->locale = QStringLiteral("fr");
        w.settings->ruby = RubyMode(ruby);
        w.settings->rest.voiceLocale = SpeechLocale::enUs;
        w.settings->rest.ageBand = AgeBand::child;
        AppState &app = w.make();
        app.start();
        // No run() is needed: the settings answer at once, so the bootstrap is complete when
        // start() returns.
        QVERIFY(app.startedBootstrap().isFinished());
        QVERIFY(w.settings->applied);
        QTEST(int(w.settings->applied->rubyMode), "appliedRuby");
        QTEST(w.settings->applied->appLocale, "appliedLocale");
        // These two come from readRest and show that the values read last reach apply() along with
        // the corrected mode and locale.
        QCOMPARE(w.settings->applied->voiceLocale, SpeechLocale::enUs);
        QCOMPARE(w.settings->applied->ageBand, AgeBand::child);
        QTEST(w.settings->stored, "stored");
    }

    void kioskGoesFullScreenBeforeTheReveal()
    {
        World w;
        w.settings->rest.kioskMode = true;
        AppState &app = w.make();
        app.start();
        w.run(100);
        // The list is compared whole, so it also says that kiosk mode makes no maximize call.
        QCOMPARE(w.window.calls, (QStringList{"fullScreen 1", "show", "focus"}));
    }

    void profileAutoSelect_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("ends");
        QTest::addColumn<qint64>("active");
        QTest::newRow("existing profile on /profiles") << true << "/library" << 4LL;
        // -1 stands for no active profile, as the last check reads the id with value_or(-1).
        QTest::newRow("deleted profile") << false << "/profiles" << -1LL;
    }
    void profileAutoSelect()
    {
        QFETCH(bool, exists);
        World w;
        w.settings->rest.profileAutoSelect = true;
        w.settings->rest.activeProfileId = 4;
        if (exists)
            w.settings->profiles << 4;
        // Signed in without a profile, so the router accepts /profiles and stays there. The move
        // to /library can then come only from the start: the remembered id 4 is selected if it
        // still exists, else the page and the empty selection stay.
        w.signedIn();
        w.router().go(QStringLiteral("/profiles"));
        QCOMPARE(w.router().currentPath(), QStringLiteral("/profiles"));
        w.make().start();
        QTEST(w.router().currentPath(), "ends");
        QTEST(w.scope.get(activeProfileSeamProvider).id().value_or(-1), "active");
    }

    // A failing settings read is logged; the reveal and the sign-in still happen.
    void failingSettingsReadStillStarts()
    {
        // Created before the World so that it catches messages from the first call on and is still
        // there while the World is torn down.
        LogCapture log;
        World w;
        w.settings->throwOnRead = true;
        AppState &app = w.make();
        app.start();
        w.run(100);
        QVERIFY2(log.contains(QStringLiteral("[Bootstrap] error: disk I/O error")), qPrintable(log.joined()));
        QVERIFY(w.window.calls.contains(QStringLiteral("show")));
        QVERIFY(journal.contains(QStringLiteral("authBootstrap")));
        QCOMPARE(w.router().currentPath(), QStringLiteral("/sign-in"));
    }

    void syncBootstrap_data()
    {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<QStringList>("steps");
        // The full order of a start without failures. The rows below take a prefix that ends with
        // the failing step: for "repair", mid(0, 4) gives apply, voice, hook set=1 and repair, and
        // nothing after it may run. A failing syncStart is the last step, so its list is complete.
        const QStringList all{"apply", "voice", "hook set=1", "repair", "authBootstrap", "downloadSettings", "hooks", "syncStart"};
        QTest::newRow("no failure") << "" << all;
        QTest::newRow("repair") << "repair" << all.mid(0, 4);
        QTest::newRow("auth bootstrap") << "authBootstrap" << all.mid(0, 5);
        QTest::newRow("download settings") << "downloadSettings" << all.mid(0, 6);
        QTest::newRow("sync start") << "syncStart" << all;
    }
    void syncBootstrap()
    {
        QFETCH(QString, failAt);
        LogCapture log;
        World w;
        // Both fakes get the same name, and only the one that has a step so called fails.
        w.sync->failAt = failAt;
        w.authFlow->failAt = failAt;
        w.make().start();
        QTEST(journal, "steps");
        // Must hold in the failing rows too: readiness is what releases the route guard, so a
        // broken sync may not keep the user from the sign-in page.
        QCOMPARE(w.auth->isReady(), true);
        QCOMPARE(log.contains(QStringLiteral("[Bootstrap] sync init failed: ")), !failAt.isEmpty());
        // No session, no answer: the guard ends on the sign-in page.
        QCOMPARE(w.router().currentPath(), QStringLiteral("/sign-in"));
        // The hooks are handed over late in the chain, so in the rows that fail earlier there is
        // no cost function to call.
        if (w.sync->cost)
            QCOMPARE(w.sync->cost(), NetworkCost::unmetered);
    }

    // Observers hear of the sync's start just before the seam starts it: at the
    // start-up, and again when a browser sign-in is adopted.
    void syncStartIsAnnounced()
    {
        World w;
        AppState &app = w.make();
        // Writes into the same journal as the fakes, which puts the signal and the seam's calls in
        // one order. It is connected before start(), as the first announcement comes during that
        // call.
        QObject::connect(&app, &AppState::syncStarting, [] { journal << QStringLiteral("syncStarting"); });
        app.start();
        QCOMPARE(journal.mid(journal.indexOf(QStringLiteral("hooks"))),
                 (QStringList{"hooks", "syncStarting", "syncStart"}));
        // Drops the start-up's entries, so the count at the end covers the adopted sign-in alone
        // and must be one.
        journal.clear();
        app.handleIncomingUri(QUrl(QStringLiteral("palvo://auth?token=t&userUid=u&deviceUid=d")));
        w.run(100);
        QCOMPARE(journal.mid(journal.indexOf(QStringLiteral("syncStarting"))), (QStringList{"syncStarting", "syncStart"}));
        QCOMPARE(journal.count(QStringLiteral("syncStarting")), 1);
    }

    void reveal_data()
    {
        QTest::addColumn<bool>("markDone");
        QTest::addColumn<bool>("maximizeTakes");
        QTest::addColumn<bool>("maximizeThrows");
        QTest::addColumn<int>("shownBy");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("after the mark") << true << false << false << 0 << QStringList{"maximize", "show", "focus"};
        // Without the bootstrap's mark the reveal waits no longer than 2000 ms.
        QTest::newRow("mark late: 2 s") << false << false << false << 2000 << QStringList{"maximize", "show", "focus"};
        // With maximizeTakes set, the window is asked 20 times, 16 ms apart. That is 20 * 16 = 320
        // ms, after which it is shown all the same.
        QTest::newRow("never maximised: 20 polls") << true << true << false << 20 * 16
                                                   << QStringList{"maximize", "show", "focus"};
        // The failure ends the normal sequence, so focus is missing, but show must still be there
        // or the program would run without a visible window.
        QTest::newRow("failure still shows") << true << false << true << 0 << QStringList{"maximize", "show"};
    }
    void reveal()
    {
        QFETCH(bool, markDone);
        QFETCH(bool, maximizeTakes);
        QFETCH(bool, maximizeThrows);
        QFETCH(int, shownBy);
        LogCapture log;
        World w;
        w.window.maximizeTakes = maximizeTakes;
        w.window.maximizeThrows = maximizeThrows;
        AppState &app = w.make();
        if (markDone)
            app.bootstrap(); // the fakes answer at once
        app.revealWindow();
        if (shownBy > 0) {
            // Stops one millisecond short of the limit, where the window must still be hidden. For
            // 320 that is 319 ms here and, with the next run(2), 321 in all, so the show has to
            // fall in the last two steps.
            w.run(shownBy - 1);
            QVERIFY(!w.window.calls.contains(QStringLiteral("show")));
        }
        w.run(2);
        QTEST(w.window.calls, "calls");
        if (maximizeTakes)
            QCOMPARE(w.window.polls, 20);
        QCOMPARE(log.contains(QStringLiteral("[Reveal] no window manager")), maximizeThrows);
    }

    void windowTitle()
    {
        World w;
        AppState &app = w.make();
        app.syncWindowTitle(w.english.get());
        app.syncWindowTitle(w.english.get());
        const auto japanese = lookupAppLocalizations(AppLocaleTag::parse(u"ja"));
        app.syncWindowTitle(japanese.get());
        // Four calls give two entries: the repeated English title is not sent again, and a null
        // localization changes nothing.
        app.syncWindowTitle(nullptr);
        QCOMPARE(w.window.calls, (QStringList{"title Palvo - Watch, imitate, and improve — again and again",
                                              "title Palvo - " + japanese->appTagline()}));
    }

    void close_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("stopInTime");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("exitsAfter");
        QTest::addColumn<QString>("endsOn");
        QTest::newRow("plain") << false << true << "/library" << 0 << "/library";
        // On the player page the exit comes 600 ms later, and the router has left for /library by
        // then. The other pages stay where they are.
        QTest::newRow("player page") << false << true << "/player/7" << 600 << "/library";
        QTest::newRow("recording saved") << true << true << "/settings" << 0 << "/settings";
        // The stop never finishes here, so the closing gives up on it after 5000 ms and exits.
        QTest::newRow("recording hangs: 5 s") << true << false << "/settings" << 5000 << "/settings";
    }
    void close()
    {
        QFETCH(bool, recording);
        QFETCH(bool, stopInTime);
        QFETCH(QString, location);
        QFETCH(int, exitsAfter);
        World w;
        w.signedIn(1);
        w.router().go(location);
        w.camera->recording = recording;
        AppState &app = w.make();
        bool overlay = false;
        connect(&app, &AppState::closingChanged, this, [&overlay](bool on) { overlay = on; });
        QFuture<void> closing = app.onWindowClose().future;
        // A second close request while the first is under way returns a finished future and starts
        // nothing. The count of stopRecording at the end confirms it: one for two requests.
        QFuture<void> second = app.onWindowClose().future;
        QVERIFY(second.isFinished());
        QVERIFY(app.isClosing());
        // The overlay is shown only when there is a recording to wait for.
        QCOMPARE(overlay, recording);
        // One step lets the flow reach the stop request before the recording's promise is finished
        // below.
        w.run(1);
        if (recording && stopInTime)
            w.camera->stop->finish();
        if (exitsAfter > 1) {
            // One millisecond has passed already, so this ends at exitsAfter - 1: for 600 it is 1
            // + 598 = 599, with no exit yet. The run(3) after it goes to 602, by which time the
            // exit code must be there.
            w.run(exitsAfter - 2);
            QVERIFY(!w.exit.code);
        }
        w.run(3);
        QCOMPARE(w.exit.code, std::optional<int>(0));
        QVERIFY(closing.isFinished());
        QVERIFY(w.window.calls.contains(QStringLiteral("hide")));
        QTEST(w.router().currentPath(), "endsOn");
        QCOMPARE(journal.count(QStringLiteral("stopRecording")), recording ? 1 : 0);
        // The pending writes are drained after the recording has stopped, so what the stop itself
        // writes is included.
        QCOMPARE(journal.last(), QStringLiteral("drain"));
    }

    void resume()
    {
        World w;
        int checks = 0;
        // Only its address matters, as the key under which the hook is set and cleared.
        const int owner = 0;
        UpdateCheckHook::set(&owner, [&checks] { ++checks; });
        w.make().onResumed();
        // Cleared before the comparisons, because a failing one returns at once and would leave a
        // static hook with a reference to the dead local checks.
        UpdateCheckHook::clearIfOwner(&owner);
        QCOMPARE(journal, QStringList{"onResumed"});
        QCOMPARE(checks, 1);
    }

    void escape_data()
    {
        QTest::addColumn<bool>("kiosk");
        QTest::newRow("kiosk on") << true;
        QTest::newRow("kiosk off") << false;
    }
    void escape()
    {
        QFETCH(bool, kiosk);
        World w;
        w.settings->kiosk = kiosk;
        AppState &app = w.make();
        // The return value says whether Escape was used. With kiosk mode off it is false, and
        // nothing may be stored, sent to the window or shown as a message.
        QCOMPARE(app.handleEscape(), kiosk);
        QCOMPARE(w.settings->kiosk, false);
        QCOMPARE(w.settings->stored, kiosk ? QStringList{"kiosk_mode=false"} : QStringList{});
        QCOMPARE(w.window.calls, kiosk ? QStringList{"fullScreen 0"} : QStringList{});
        QCOMPARE(w.messages.size(), kiosk ? 1 : 0);
        if (kiosk)
            QCOMPARE(w.messages.first().first, QStringLiteral("Full screen off"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("profile");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("endsOn");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("revealed");
        // The token is a text that appears nowhere else, so a search of the log for it is
        // conclusive.
        const QString auth = "palvo://auth?token=secretTOKEN42&userUid=u&deviceUid=d";
        QTest::newRow("auth accepted") << auth << true << true << QStringList{} << "/library" << "You're signed in" << false;
        QTest::newRow("auth value missing") << "palvo://auth?token=secretTOKEN42&userUid=u" << true << true << QStringList{}
                                            << "/settings" << "" << false;
        // Without a profile the files have nowhere to go yet, so the flow ends on /profiles with a
        // message. The address is percent-encoded here and plain in the next row; both must be
        // accepted.
        QTest::newRow("import, no profile") << "palvo://import?url=https%3A%2F%2Fexample.org%2Fv&cz=abc" << true << false
                                            << QStringList{"/d/a.mp4"} << "/profiles"
                                            << "だれが使うかを選ぶと、入れ先を聞きます" << true;
        QTest::newRow("import, profile") << "palvo://import?url=https://example.org/v" << true << true
                                         << QStringList{"/d/a.mp4"} << "/library" << "" << true;
        // The dialog did open, so the window is revealed, but with no files the page stays as it
        // was.
        QTest::newRow("import, nothing came") << "palvo://import?url=https://example.org/v" << true << true << QStringList{}
                                              << "/settings" << "" << true;
        QTest::newRow("import, no url") << "palvo://import" << true << true << QStringList{"/d/a.mp4"} << "/settings" << "" << false;
        QTest::newRow("import, empty url") << "palvo://import?url=" << true << true << QStringList{"/d/a.mp4"} << "/settings" << "" << false;
        // The address reaches an outside program: anything but a web page counts as none.
        for (const char *url : {"file:///etc/passwd", "ytsearch:x", "-o%20x", "javascript:x", "https%3A%2F%2F", "http:relative"})
            QTest::newRow(qPrintable(QStringLiteral("import, refused ") + url))
                << QStringLiteral("palvo://import?url=") + url << true << true << QStringList{"/d/a.mp4"} << "/settings" << ""
                << false;
        // A share link works without a session: it leads to the receiving page and not to sign-in.
        QTest::newRow("join before sign-in") << "palvo://join/AbC_-1" << false << false << QStringList{}
                                             << "/share/receive" << "" << false;
        QTest::newRow("web share link") << "https://x.test/s/tok123" << true << true << QStringList{} << "/share/receive" << "" << false;
        QTest::newRow("other host ignored") << "palvo://settings" << true << true << QStringList{} << "/settings" << "" << false;
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, signedIn);
        QFETCH(bool, profile);
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        QFETCH(bool, revealed);
        LogCapture log;
        World w;
        if (signedIn) {
            w.signedIn(profile ? std::optional<qint64>(2) : std::nullopt);
            // A page that no link leads to, so ending on /settings means the link changed nothing.
            w.router().go(QStringLiteral("/settings"));
        }
        w.import->files = files;
        AppState &app = w.make();
        app.bootstrap(); // the reveal of an import waits for it
        // The bootstrap has already written syncStart. Left in, it would make the check for a sync
        // start after sign-in true for every link.
        journal.clear();
        app.handleIncomingUri(QUrl(link));
        w.run(100);
        QTEST(w.router().currentPath(), "endsOn");
        QCOMPARE(w.messages.isEmpty() ? QString() : w.messages.first().first, message);
        if (!message.isEmpty() && link.contains("import"))
            QCOMPARE(w.messages.first().second, 4000);
        QCOMPARE(w.window.calls.contains(QStringLiteral("show")), revealed);
        // Among the rows, deviceUid is present only in the complete sign-in link, so it serves as
        // the sign that adoption must have started the sync.
        QCOMPARE(journal.contains(QStringLiteral("syncStart")), link.contains("deviceUid"));
        if (link.contains("join"))
            QCOMPARE(w.router().state().match->token, std::optional<QString>("AbC_-1"));
        if (link.contains("tok123"))
            QCOMPARE(w.router().state().match->token, std::optional<QString>("tok123"));
        if (link.contains("cz="))
            QCOMPARE(w.import->gotCookies, std::optional<QString>("abc"));
        if (!files.isEmpty() && revealed)
            QCOMPARE(w.import->pending, files);
        // The window is revealed for imports that reach the dialog and for no other link; a
        // refused address must neither open it nor, as checked next, log an import line.
        QCOMPARE(journal.contains(QStringLiteral("dialog")), revealed);
        if (!revealed)
            QVERIFY(w.import->lines.isEmpty());
        QVERIFY(!log.joined().contains(QStringLiteral("secretTOKEN42")));
    }

    // A second import's files join those still waiting for a playlist.
    void pendingFilesAppend()
    {
        // A plain scope is enough, since the seam under test is the real one and not FakeImport.
        Scope scope;
        std::unique_ptr<WebImportSeam> import = makeWebImportSeam(scope);
        import->addPendingFiles({QStringLiteral("/in/a.mp4")});
        import->addPendingFiles({QStringLiteral("/in/b.mp4"), QStringLiteral("/in/a.mp4")});
        // The second batch names a.mp4 again: it is kept once, at its first place, and b.mp4
        // follows it.
        QCOMPARE(scope.get(pendingSharedFilesProvider).value(),
                 (QStringList{QStringLiteral("/in/a.mp4"), QStringLiteral("/in/b.mp4")}));
    }

    // The launch link is dispatched at each start of the view, later links as they
    // come; a failing hand-over channel is logged.
    void linkIntake()
    {
        LogCapture log;
        World w;
        w.links.setInitialLink(QUrl(QStringLiteral("palvo://join/first1")));
        w.make().start();
        // Read straight after start() without run(), so the launch link must have been dispatched
        // within that call. The same goes for the delivered link below.
        QCOMPARE(*w.router().state().match->token, QStringLiteral("first1"));
        w.links.deliver(QUrl(QStringLiteral("palvo://join/second2")));
        QCOMPARE(*w.router().state().match->token, QStringLiteral("second2"));
        w.links.reportError(QStringLiteral("pipe closed"));
        QVERIFY(log.contains(QStringLiteral("[DeepLink] error: pipe closed")));
        // The runner records the program name, and the whole start must have asked for this one
        // and no other.
        QCOMPARE(w.runner.programs, QStringList{"xdg-mime"});
        // Destroying AppState must end its listening: the third link is delivered to the same
        // channel, and the router keeps second2. The clock pointer is dangling from here on, so
        // run() may not follow.
        w.app.reset();
        w.links.deliver(QUrl(QStringLiteral("palvo://join/third33")));
        QCOMPARE(*w.router().state().match->token, QStringLiteral("second2"));
    }
};

// World holds a QWidget, which needs a QApplication; the macro creates one when the test is built
// with Qt Widgets.
QTEST_MAIN(TestAppState)
#include "tst_app_state.moc"
