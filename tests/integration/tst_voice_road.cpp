// A Japanese family's road to voice control while the dance video plays: the
// real program with its capture library reading music from a WAV file at real
// pace, against the real service, driven through X input events. The voice
// help answers presses and releases that reach the program turns apart while
// the sound streams in.
#include "road_driver.h"

#include "features/voice/sound_clips.h"
#include "service_fixture.h"
#include "test_clips.h"

#include <QCameraDevice>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonObject>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Drives one running program through two test slots in declared order: the first launches it,
// signs a family up and adds a video until the player page shows, and the second works the voice
// help on that page. Steps act on a widget by its path and then poll the program's answers,
// through ROAD_WAIT or clickUntil, until the awaited state shows. ROAD_WAIT fails by a plain
// return from the function it stands in, so it fits void functions only, and a caller has to look
// at currentTestFailed() after a helper that uses it. Once a slot fails, m_broken makes the later
// ones skip.
#define ROAD_WAIT(...)                                                                                            \
    do {                                                                                                           \
        const QDeadlineTimer roadDeadline(kHangMs);                                                                \
        bool roadMet = false;                                                                                      \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())                 \
            QTest::qWait(50);                                                                                      \
        QVERIFY2(m_app->isRunning(), "the program ended or stopped answering; see its output in the log");      \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; route ") + m_app->route() + QStringLiteral("; see ") + m_shots)); \
    } while (false)

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;
// How long clickUntil lets a click take effect before it clicks again. Against the 60 s of kHangMs
// this leaves room for about six clicks that change nothing.
constexpr int kClickLostMs = 10000;
} // namespace

class VoiceRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    // QtTest runs the slots in the order they are declared, and the next one needs m_app as this
    // one leaves it: signed in and on the player page.
    void aNewFamilyReachesThePlayer();
    void theVoiceHelpAnswersWhileTheMusicPlays();

private:
    std::unique_ptr<RunningApp> launch();
    void shot(const QString &name);
    void dismissFirstOpenHelp();
    bool clickUntil(const QString &name, const std::function<bool()> &done);
    // Asks the program anew at each call, so two calls in a row may see different states.
    QJsonObject voice() { return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("voice")}}); }
    // Serves as the clock for streamed sound: callers compare two readings. A reply without the
    // field reads as 0.
    qint64 voiceChanges() { return voice().value(QStringLiteral("changes")).toInteger(); }
    // Presses, lets `chunks` changes of the voice state arrive, then releases:
    // true when the program had the release on the widget it had the press on.
    bool pressAndRelease(const QString &name, int chunks);

    // Members are destroyed in reverse order, so the program declared last goes before the home
    // folder, the service and the display it uses.
    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<DisplayConnection> m_display;
    std::unique_ptr<ServiceFixture> m_service;
    QTemporaryDir m_home;
    QString m_shots;
    QString m_log;
    QString m_music;
    QString m_mediaRegistry;
    int m_shotIndex = 0;
    // Set by cleanup() after a failed slot and read by init() before the next.
    bool m_broken = false;
    std::unique_ptr<RunningApp> m_app;
};

// Needs everything initTestCase() prepares, since the home folder, service address, music file and
// media registry all reach the program through its environment. Returns null when the program does
// not start.
std::unique_ptr<RunningApp> VoiceRoadTest::launch()
{
    // A copy of the test's own environment, so DISPLAY and whatever is not overridden below pass
    // through to the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    // HOME and the XDG folders all point into the temporary home, so settings, data and caches
    // kept there start fresh and go away with it.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("GST_REGISTRY_1_0"), m_mediaRegistry);
    env.insert(QStringLiteral("PALVO_SERVICE_URL"), m_service->baseUrl().toString());
    // The same path goes to RunningApp below; the two must agree or the test and the program
    // cannot meet.
    env.insert(QStringLiteral("PALVO_TEST_HOOK"), home + QStringLiteral("/run/hook"));
    // The second slot compares labels with Japanese texts. LANGUAGE is set as well because
    // gettext-style lookups prefer it to LANG.
    env.insert(QStringLiteral("LANG"), QStringLiteral("ja_JP.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("ja"));
    env.insert(QStringLiteral("MICGATE_WAV"), m_music);
    // Drops a value inherited from the calling shell, which would otherwise reach the program.
    env.remove(QStringLiteral("MICGATE_PACE"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    auto app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
    if (!app->start())
        return nullptr;
    return app;
}

// The number keeps the pictures in the order taken: the first call with "voice-help-off" writes
// 01-voice-help-off.png. A missing program or a failed grab only warns, so a picture cannot fail a
// test, though its number is used up.
void VoiceRoadTest::shot(const QString &name)
{
    const QString file =
        QDir(m_shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// A failure in here ends this function only, so a caller that has more steps checks
// currentTestFailed() and returns.
void VoiceRoadTest::dismissFirstOpenHelp()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    QVERIFY(clickUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }));
}

// Clicks until `done` holds; a click that never arrived, or one taken that changed
// nothing for a while, is made again; one that landed elsewhere fails.
bool VoiceRoadTest::clickUntil(const QString &name, const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(kHangMs);
    // Also handed to clickOnce, so that a click in progress gives up on the same terms as this
    // loop.
    const auto alive = [&] { return m_app->isRunning() && !deadline.hasExpired(); };
    while (alive()) {
        // Looked at before each click: once the state is reached, another click could undo it or
        // hit what has taken the widget's place.
        if (done())
            return true;
        const Click click = clickOnce(*m_app, name, alive);
        // Such a click may have changed something else, so repeating it would hide the error.
        if (click == Click::elsewhere)
            return false;
        // Nothing was clicked, so there is no effect to wait for. The next round asks done()
        // first, as the widget may be gone because an earlier click worked.
        if (click == Click::notShown) {
            QTest::qWait(50);
            continue;
        }
        const QDeadlineTimer settle(kClickLostMs);
        while (m_app->isRunning() && !done() && !settle.hasExpired())
            QTest::qWait(20);
    }
    // One last look, so a state that arrived just as the time ran out still counts.
    return done();
}

bool VoiceRoadTest::pressAndRelease(const QString &name, int chunks)
{
    const auto input = [&] {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("input")}, {QStringLiteral("path"), name}});
    };
    // The release count before the press; the last loop knows the release has arrived when the
    // count differs from this.
    const qint64 before = input().value(QStringLiteral("releases")).toInteger();
    m_app->ask({{QStringLiteral("cmd"), QStringLiteral("reveal")}, {QStringLiteral("path"), name}});
    // Read before the press, so changes that arrive while the press is being made count towards
    // the chunks.
    const qint64 changes = voiceChanges();
    if (!m_app->press(name))
        return false;
    // The press is in when the program answers after it; then sound streams.
    const QDeadlineTimer deadline(kHangMs);
    // With 120 changes before the press and 8 chunks, this waits for 128. With 0 chunks the first
    // reading already suffices.
    while (m_app->isRunning() && !deadline.hasExpired() && voiceChanges() < changes + chunks)
        QTest::qWait(10);
    // Sent even when the wait above ran out of time, so the button is not left held down.
    if (!m_app->release())
        return false;
    QJsonObject seen;
    // Shares the deadline with the wait for chunks. If no time is left, seen stays empty and the
    // result is false.
    while (m_app->isRunning() && !deadline.hasExpired()
           && (seen = input()).value(QStringLiteral("releases")).toInteger() == before)
        QTest::qWait(20);
    if (!seen.value(QStringLiteral("landed")).toBool())
        qWarning("pressed on %s, released on %s", qPrintable(seen.value(QStringLiteral("pressedOn")).toString()),
                 qPrintable(seen.value(QStringLiteral("releasedOn")).toString()));
    return seen.value(QStringLiteral("landed")).toBool();
}

void VoiceRoadTest::initTestCase()
{
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("voice-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_music = SoundClips::music(QDir(m_home.path()), 240);
    QVERIFY(!m_music.isEmpty());
    // The service has to run before launch(), which passes its address on.
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_mediaRegistry = prepareMediaRegistry();
    // The display server comes first, then the connection to it, then the xdotool query; each is
    // verified before the next, so a failure names the part that is missing.
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server (DISPLAY)");
    QVERIFY2(runXdotool({QStringLiteral("getmouselocation")}), "xdotool cannot reach the X server");
}

void VoiceRoadTest::cleanupTestCase()
{
    // The picture needs the program still running, so it is taken before the reset.
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
}

void VoiceRoadTest::init()
{
    // A skip in init() also skips the slot that was about to run.
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void VoiceRoadTest::cleanup()
{
    // Runs after each slot, while the result of that slot can still be asked.
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void VoiceRoadTest::aNewFamilyReachesThePlayer()
{
    m_app = launch();
    QVERIFY(m_app);
    // An empty RoadStep means success; otherwise it holds the reason, shown as the failure
    // message.
    const RoadStep signUp = signUpNewFamily(*m_app, QStringLiteral("voice@example.org"), QStringLiteral("dance2gether"));
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;
    // A new family has the edit lock on; with no PIN set it opens at once.
    const QString well = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");
    ROAD_WAIT(m_app->isShown(well));
    // Waiting for a tip that merely differs from this one keeps the step free of the wording in
    // any language.
    const QString lockedTip = m_app->widget(well).value(QStringLiteral("toolTip")).toString();
    QVERIFY(m_app->click(well));
    ROAD_WAIT(m_app->widget(well).value(QStringLiteral("toolTip")).toString() != lockedTip);
    const QString tile = QStringLiteral("libraryPage/header-1");
    ROAD_WAIT(m_app->isShown(tile));
    QVERIFY(clickUntil(tile, [this] {
        // Matches "/library/12" but not "/library" itself, so only an opened playlist ends the
        // clicking.
        return QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_app->route()).hasMatch();
    }));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/add")));
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;
    // The answer has to be in place before the click on addMenu/file asks for a file.
    m_app->answerFileDialogWith({TestClips::quadrants()});
    QVERIFY(m_app->click(QStringLiteral("playlistPage/add")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("addMenu/file")));
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-*")));
    // Swaps the wildcard for the real name, so a child can be addressed: "video-7" gives
    // playlistPage/video-7/title.
    const QString row = QStringLiteral("playlistPage/")
        + m_app->widget(QStringLiteral("playlistPage/video-*")).value(QStringLiteral("name")).toString();
    QVERIFY(clickUntil(row + QStringLiteral("/title"), [this] { return m_app->route().startsWith(QLatin1String("/player/")); }));
    dismissFirstOpenHelp();
}

void VoiceRoadTest::theVoiceHelpAnswersWhileTheMusicPlays()
{
    // The player's voice button opens the help; voice control is off at first.
    QVERIFY(clickUntil(QStringLiteral("voice"), [this] { return voice().value(QStringLiteral("found")).toBool(); }));
    ROAD_WAIT(m_app->isShown(QStringLiteral("voiceHelp/voiceSwitch")));
    QCOMPARE(m_app->text(QStringLiteral("voiceHelp/onOff")), QStringLiteral("OFF"));
    shot(QStringLiteral("voice-help-off"));

    // Its switch turns voice on; the music streams in from then on.
    QVERIFY(pressAndRelease(QStringLiteral("voiceHelp/voiceSwitch"), 0));
    ROAD_WAIT(voice().value(QStringLiteral("listening")).toBool());
    QVERIFY2(voice().value(QStringLiteral("available")).toBool(), qPrintable(voice().value(QStringLiteral("initLog")).toString()));
    // A count this high shows that sound keeps arriving, not just that the switch changed the
    // state once.
    ROAD_WAIT(voiceChanges() > 50);
    QCOMPARE(m_app->text(QStringLiteral("voiceHelp/onOff")), QStringLiteral("ON"));
    shot(QStringLiteral("voice-help-on"));

    // Each press and its release have chunks of music between them.
    QCOMPARE(m_app->text(QStringLiteral("voiceHelp/testButton")), QStringLiteral("テスト"));
    QVERIFY(pressAndRelease(QStringLiteral("voiceHelp/testButton"), 8));
    ROAD_WAIT(voice().value(QStringLiteral("testMode")).toBool());
    ROAD_WAIT(m_app->isShown(QStringLiteral("voiceHelp/testPanel")));
    QCOMPARE(m_app->text(QStringLiteral("voiceHelp/testButton")), QStringLiteral("テスト終了"));
    // The placeholder "-- dB" also ends in " dB", so the second condition is what proves that a
    // level was measured.
    ROAD_WAIT(m_app->text(QStringLiteral("voiceHelp/levelText")).endsWith(QLatin1String(" dB"))
              && m_app->text(QStringLiteral("voiceHelp/levelText")) != QLatin1String("-- dB"));
    shot(QStringLiteral("voice-help-test"));
    QVERIFY(pressAndRelease(QStringLiteral("voiceHelp/testButton"), 8));
    ROAD_WAIT(!voice().value(QStringLiteral("testMode")).toBool());
    QCOMPARE(m_app->text(QStringLiteral("voiceHelp/testButton")), QStringLiteral("テスト"));

    for (const char *name : {"voiceHelp/feedbackSwitch", "voiceHelp/tipsSwitch"}) {
        const QString path = QString::fromLatin1(name);
        ROAD_WAIT(m_app->isShown(path));
        // The switch must be on beforehand: the press would otherwise turn it on, and the wait for
        // off below would run into its time limit.
        QVERIFY2(m_app->widget(path).value(QStringLiteral("checked")).toBool(), name);
        QVERIFY2(pressAndRelease(path, 8), name);
        ROAD_WAIT(!m_app->widget(path).value(QStringLiteral("checked")).toBool());
    }
    shot(QStringLiteral("voice-help-hints-off"));

    // The header switch turns voice off again.
    QVERIFY(pressAndRelease(QStringLiteral("voiceHelp/voiceSwitch"), 8));
    ROAD_WAIT(!voice().value(QStringLiteral("enabled")).toBool());
    QCOMPARE(m_app->text(QStringLiteral("voiceHelp/onOff")), QStringLiteral("OFF"));
}

QTEST_MAIN(VoiceRoadTest)
#include "tst_voice_road.moc"
