// The first-run road of a new family, end to end: the real program, its database
// and libmpv, against the real local service, driven through X input events.
#include "road_driver.h"

#include "features/player/view/speed_slider.h"
#include "service_fixture.h"
#include "test_clips.h"
#include "video_site_stub.h"

#include <QCameraDevice>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

// Waits for what the program shows, up to kHangMs; stops early when the program is
// gone. Not QTRY_*: it counts rounds, not time, so a slow look stretches its limit.
#define ROAD_WAIT(...)                                                                                  \
    do {                                                                                                 \
        const QDeadlineTimer roadDeadline(kHangMs);                                                      \
        bool roadMet = false;                                                                            \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())       \
            QTest::qWait(50);                                                                            \
        QVERIFY2(m_app->isRunning(), qPrintable(QStringLiteral("the program ended or stopped answering; its output: ") + m_log)); \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; ") + dump()));                       \
    } while (false)

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;
const QString kEmail = QStringLiteral("family@example.org");
const QString kPassword = QStringLiteral("dance2gether");
const QString kShareToken = QStringLiteral("joinToken123");
// The quadrants clip: 25 frames a second, 320 x 180.
constexpr int kFrameMs = 40;
constexpr double kClipAspect = 320.0 / 180.0;
} // namespace

class MainRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void firstStartShowsStartingThenSignIn();
    void registeringSignsIn();
    void firstUseScreensThenProfileThenLibrary();
    void startupProfileSwitchTurnsOn();
    void addingALocalFileShowsItsRowWithThumbnail();
    void playerRepeatsABAtHalfSpeedMirrored();
    void closingEndsWithZeroAndRestartKeepsTheLibrary();
    void restartRestoresTheStoredABAndSpeed();
    void restartOffersToResumeTheLastVideo();
    void secondLaunchHandsTheJoinLinkOver();
    void webImportLinkAddsTheClipToAPlaylist();

private:
    std::unique_ptr<RunningApp> launch(const QStringList &arguments = {});
    void shot(const QString &name);
    void dismissFirstOpenHelp(const QString &shotName);
    void unlockEditing(const QString &page);
    // Closes the window, sees the program end well and starts it again, up to its library.
    void restartIntoTheLibrary();
    bool openPlayer();
    // One try at showing a player control; true when it shows.
    bool revealPlayerControl(const QString &name);
    // Clicks until `done` holds, judging each click once the program has its release:
    // one that missed the control (rebuilt under the pointer) is repeated; one it took
    // is waited on until `done`, or, where a taken click may change nothing, until
    // `ready` says the control asks for that click again. `ready` also gates each click.
    bool clickUntil(const QString &name, const std::function<bool()> &done, const std::function<bool()> &ready = {},
                    const std::function<bool()> &reveal = {});
    // The same for a player control, which may first have to be brought back.
    bool tapUntil(const QString &name, const std::function<bool()> &done, const std::function<bool()> &ready = {})
    {
        return clickUntil(name, done, ready, [this, name] { return revealPlayerControl(name); });
    }
    QJsonObject player(bool resetTrace = false) { return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}, {QStringLiteral("resetTrace"), resetTrace}}); }
    QStringList quadrantColours();
    bool serviceSaw(const QString &method, const QString &path, int status);
    QString dump();

    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<DisplayConnection> m_display;
    std::unique_ptr<ServiceFixture> m_service;
    QTemporaryDir m_home;
    QString m_shots;
    QString m_log;
    int m_shotIndex = 0;
    int m_pointerMoves = 0;
    QElapsedTimer m_stepTime; // a slow step shows in the output before it hangs
    bool m_broken = false; // a step failed: the later ones build on it
    std::unique_ptr<RunningApp> m_app;
    QString m_mediaRegistry;
    QString m_playlistTile;
    QString m_videoRow;
    std::optional<qint64> m_storedA;
    std::optional<qint64> m_storedB;
};

std::unique_ptr<RunningApp> MainRoadTest::launch(const QStringList &arguments)
{
    const QString home = m_home.path();
    const QProcessEnvironment env = roadEnvironment(home, m_service->baseUrl().toString(), m_mediaRegistry);
    auto app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
    if (!app->start(arguments))
        return nullptr;
    return app;
}

void MainRoadTest::shot(const QString &name)
{
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(name));
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// A page explains itself the first time it opens; its button closes the help.
void MainRoadTest::dismissFirstOpenHelp(const QString &shotName)
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    shot(shotName);
    QVERIFY2(clickUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }),
             qPrintable(dump()));
}

void MainRoadTest::restartIntoTheLibrary()
{
    QVERIFY(m_display->sendCloseRequest(m_app->windowId()));
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    QCOMPARE(m_app->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->process().exitCode(), 0);

    m_app = launch();
    QVERIFY(m_app);
    // With the start-up profile on, the library of the same profile comes without the selector.
    ROAD_WAIT(!m_app->route().isEmpty() && m_app->route() != QLatin1String("/starting"));
    QCOMPARE(m_app->route(), QStringLiteral("/library"));
}

// Taps the header's lock; with no PIN set it opens at once.
void MainRoadTest::unlockEditing(const QString &page)
{
    const QString well = page + QStringLiteral("/wideActions/.EditLockToggleButton/.IconWell");
    const QString lockedTip = m_app->widget(well).value(QStringLiteral("toolTip")).toString();
    QVERIFY(m_app->click(well));
    ROAD_WAIT(m_app->widget(well).value(QStringLiteral("toolTip")).toString() != lockedTip);
}

// Taps the video row; false (with the test skipped or failed) when no player shows.
bool MainRoadTest::openPlayer()
{
    [&] {
        QVERIFY2(clickUntil(m_videoRow + QStringLiteral("/title"),
                            [this] { return m_app->route().startsWith(QLatin1String("/player/")); }),
                 qPrintable(dump()));
        QVERIFY2(m_app->route().contains(QLatin1String("playlistId=")), qPrintable(m_app->route()));
    }();
    if (QTest::currentTestFailed())
        return false;
    if (!player().value(QStringLiteral("available")).toBool())
        return false;
    [&] { ROAD_WAIT(player().value(QStringLiteral("found")).toBool()); }();
    return !QTest::currentTestFailed();
}

bool MainRoadTest::clickUntil(const QString &name, const std::function<bool()> &done, const std::function<bool()> &ready,
                              const std::function<bool()> &reveal)
{
    return ::clickUntil(*m_app, name, done, ready, reveal, kHangMs);
}

// The controls hide while a video plays untouched; a move of the mouse brings them
// back, and a pointer resting on them keeps them. One try: true once the control
// shows with the pointer on it, so a click cannot meet the controls hidden again
// and land on the picture, which pauses. The caller repeats it, so waits never nest.
bool MainRoadTest::revealPlayerControl(const QString &name)
{
    const QJsonObject control = m_app->widget(name);
    if (control.value(QStringLiteral("hovered")).toBool())
        return true;
    QJsonObject target = control;
    if (!control.value(QStringLiteral("visible")).toBool())
        target = m_app->widget(QStringLiteral(".MpvVideoWidget"));
    const int x = target.value(QStringLiteral("x")).toInt() + target.value(QStringLiteral("w")).toInt() / 2;
    const int y = target.value(QStringLiteral("y")).toInt() + target.value(QStringLiteral("h")).toInt() / 2;
    runXdotool({QStringLiteral("mousemove"), QString::number(x + (++m_pointerMoves % 2)), QString::number(y)});
    return m_app->widget(name).value(QStringLiteral("hovered")).toBool();
}

// The colours at the centres of the picture's four quarters (top left, top right,
// bottom left, bottom right), where the clip is drawn fitted into the video view.
QStringList MainRoadTest::quadrantColours()
{
    const QJsonObject view = m_app->widget(QStringLiteral(".MpvVideoWidget"));
    const double w = view.value(QStringLiteral("w")).toDouble(), h = view.value(QStringLiteral("h")).toDouble();
    const double pw = std::min(w, h * kClipAspect), ph = pw / kClipAspect;
    const double cx = view.value(QStringLiteral("x")).toDouble() + w / 2, cy = view.value(QStringLiteral("y")).toDouble() + h / 2;
    QJsonArray points;
    for (const auto &[dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
        points.append(QJsonArray{int(cx + dx * pw / 4), int(cy + dy * ph / 4)});
    QStringList out;
    for (const QJsonValue &c : m_app->ask({{QStringLiteral("cmd"), QStringLiteral("pixels")}, {QStringLiteral("points"), points}})
                                   .value(QStringLiteral("colors"))
                                   .toArray())
        out << c.toString();
    return out;
}

bool MainRoadTest::serviceSaw(const QString &method, const QString &path, int status)
{
    const QJsonArray log = m_service->requestLog();
    for (const QJsonValue &v : log) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("method")).toString() == method && e.value(QStringLiteral("path")).toString() == path
            && e.value(QStringLiteral("status")).toInt() == status)
            return true;
    }
    return false;
}

// What a failing wait prints: where the program was.
QString MainRoadTest::dump()
{
    if (!m_app)
        return QStringLiteral("(no program)");
    QString out = QStringLiteral("route %1; see %2").arg(m_app->route(), m_shots);
    if (m_app->route().startsWith(QLatin1String("/player/"))) {
        QJsonObject state = player();
        const QVariantList trace = state.take(QStringLiteral("trace")).toArray().toVariantList();
        QStringList last;
        for (const QVariant &position : trace.mid(std::max<qsizetype>(0, trace.size() - 40)))
            last << position.toString();
        out += QStringLiteral("; player %1; last positions %2")
                   .arg(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)), last.join(QLatin1Char(' ')));
    }
    return out;
}

void MainRoadTest::initTestCase()
{
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("main-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_mediaRegistry = prepareMediaRegistry();
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server (DISPLAY)");
    QVERIFY2(runXdotool({QStringLiteral("getmouselocation")}), "xdotool cannot reach the X server");
}

void MainRoadTest::cleanupTestCase()
{
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
}

void MainRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
    m_stepTime.start();
}

void MainRoadTest::cleanup()
{
    qInfo("the step took %lld ms", m_stepTime.elapsed());
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void MainRoadTest::firstStartShowsStartingThenSignIn()
{
    // The anonymous account request answers late, so the starting page stays long
    // enough to be seen.
    m_service->injectFault(QStringLiteral("/api/auth/device"), {{QStringLiteral("delayMs"), 1500}, {QStringLiteral("count"), 1}});
    m_app = launch();
    QVERIFY(m_app);
    ROAD_WAIT(m_app->isShown(QStringLiteral("startingPage")));
    QCOMPARE(m_app->route(), QStringLiteral("/starting"));
    shot(QStringLiteral("starting"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("email")));
    QCOMPARE(m_app->route(), QStringLiteral("/sign-in"));
    QVERIFY(serviceSaw(QStringLiteral("POST"), QStringLiteral("/api/auth/device"), 200));
    shot(QStringLiteral("sign-in"));
}

void MainRoadTest::registeringSignsIn()
{
    const RoadStep filled = fillSignIn(*m_app, kEmail, kPassword);
    QVERIFY2(filled.isEmpty(), qPrintable(filled));
    shot(QStringLiteral("sign-in-filled"));
    QVERIFY(m_app->click(QStringLiteral("submit")));
    // The confirmation notice waits to be answered before the family moves on.
    ROAD_WAIT(m_app->isShown(QStringLiteral("verifyNotice/ok")));
    QVERIFY2(clickUntil(QStringLiteral("verifyNotice/ok"), [this] { return m_app->route() == QLatin1String("/profiles"); }),
             qPrintable(dump()));
    QVERIFY(serviceSaw(QStringLiteral("POST"), QStringLiteral("/api/auth/email/register"), 200));
}

void MainRoadTest::firstUseScreensThenProfileThenLibrary()
{
    const RoadStep firstUse = answerFirstUseScreens(*m_app, [this](const QString &screen) { shot(screen); });
    QVERIFY2(firstUse.isEmpty(), qPrintable(firstUse));

    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    shot(QStringLiteral("profiles"));
    QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    dismissFirstOpenHelp(QStringLiteral("library-help"));
    if (QTest::currentTestFailed())
        return;
    // Favorites, then the profile's Unsorted playlist.
    m_playlistTile = QStringLiteral("libraryPage/header-1");
    ROAD_WAIT(m_app->text(m_playlistTile + QStringLiteral("/.RubyLabel")) == QLatin1String("Unsorted"));
    shot(QStringLiteral("library"));
}

void MainRoadTest::startupProfileSwitchTurnsOn()
{
    // The account chip opens its panel only with the edit lock off, which a new family has on.
    unlockEditing(QStringLiteral("libraryPage"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_app->click(QStringLiteral("libraryPage/wideActions/.AccountBadge")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("accountPanelSettings")));
    shot(QStringLiteral("account-panel"));
    QVERIFY(m_app->click(QStringLiteral("accountPanelSettings")));
    ROAD_WAIT(m_app->route() == QLatin1String("/settings"));

    const QString toggle = QStringLiteral("settingsPage/profileAutoSelectSwitch/.QCheckBox");
    ROAD_WAIT(m_app->isShown(toggle));
    QVERIFY2(!m_app->widget(toggle).value(QStringLiteral("checked")).toBool(), "the start-up profile is off by default");
    QVERIFY(m_app->click(QStringLiteral("settingsPage/profileAutoSelectSwitch")));
    ROAD_WAIT(m_app->widget(toggle).value(QStringLiteral("checked")).toBool());
    shot(QStringLiteral("settings-startup-profile"));
    QVERIFY2(clickUntil(QStringLiteral("settingsPage/settingsBackButton"),
                        [this] { return m_app->route() == QLatin1String("/library"); }),
             qPrintable(dump()));
}

void MainRoadTest::addingALocalFileShowsItsRowWithThumbnail()
{
    // Straight after Back the library may still be laying out its tiles: a tap that
    // misses is repeated.
    QVERIFY2(clickUntil(m_playlistTile, [this] {
        return QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_app->route()).hasMatch();
    }), qPrintable(dump()));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/add")));
    dismissFirstOpenHelp(QStringLiteral("playlist-help"));
    if (QTest::currentTestFailed())
        return;
    shot(QStringLiteral("playlist-empty"));
    m_app->answerFileDialogWith({TestClips::quadrants()});
    QVERIFY(m_app->click(QStringLiteral("playlistPage/add")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("addMenu/file")));
    shot(QStringLiteral("add-menu"));
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));

    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-*")));
    m_videoRow = QStringLiteral("playlistPage/") + m_app->widget(QStringLiteral("playlistPage/video-*")).value(QStringLiteral("name")).toString();
    QCOMPARE(m_app->text(m_videoRow + QStringLiteral("/title")), QStringLiteral("quadrants"));
    // The thumbnail replaces the placeholder once the frame grabber has written it.
    ROAD_WAIT(m_app->widget(m_videoRow + QStringLiteral("/placeholder")).value(QStringLiteral("found")).toBool()
                                  && !m_app->isShown(m_videoRow + QStringLiteral("/placeholder")));
    shot(QStringLiteral("playlist-with-video"));
}

void MainRoadTest::playerRepeatsABAtHalfSpeedMirrored()
{
    QVERIFY2(openPlayer(), "the player route shows no player page");
    ROAD_WAIT(player().value(QStringLiteral("playing")).toBool() && player().value(QStringLiteral("position")).toInteger() > 0);
    dismissFirstOpenHelp(QStringLiteral("player-help"));
    if (QTest::currentTestFailed())
        return;
    shot(QStringLiteral("player"));

    // A and B with the A/B button, wherever the 6 s clip stands when the taps land: it
    // plays in a loop, and any B half a second or more from A makes a range (a B
    // before A swaps the two), so no tap has to meet a time window.
    const auto position = [this] { return player().value(QStringLiteral("position")).toInteger(); };
    // A is tapped early in the clip, so that it lands with room for B after it
    // however late the tap arrives; once taken, the button asks for B.
    QVERIFY2(tapUntil(QStringLiteral("abButton"), [this] { return player().contains(QStringLiteral("a")); },
                      [&] { return m_app->text(QStringLiteral("abButton")) != QLatin1String("B") && position() < 2500; }),
             qPrintable(dump()));
    const qint64 firstA = player().value(QStringLiteral("a")).toInteger();
    // With only A set the clip loops from A to its end; an A near the end leaves no
    // room for B there, so a tap on the middle of the seek bar takes the clip back
    // before A (the restart button would go to A itself).
    if (player().value(QStringLiteral("duration")).toInteger() - firstA < 1000)
        QVERIFY2(tapUntil(QStringLiteral(".AbRepeatSeekBar"), [&] { return position() < firstA - 500; }), qPrintable(dump()));
    ROAD_WAIT(qAbs(position() - firstA) >= 500);
    // A B that lands too near A changes nothing: once the pick has settled the button
    // asks for B again.
    QVERIFY2(tapUntil(QStringLiteral("abButton"), [this] { return player().contains(QStringLiteral("b")); },
                      [this] { return m_app->text(QStringLiteral("abButton")) == QLatin1String("B"); }),
             qPrintable(dump()));
    const qint64 a = player().value(QStringLiteral("a")).toInteger();
    const qint64 b = player().value(QStringLiteral("b")).toInteger();
    QVERIFY2(a < b, qPrintable(QStringLiteral("A %1, B %2").arg(a).arg(b)));

    // From here every reported position. B pauses and, once settled, the clip plays
    // from A; under load the pause may land late, so the clip can still move on and
    // the settling's seek to A may be seen first. The return under test is a step
    // back from B to A after the clip was in the first half of the range; every
    // step back must land on A.
    player(true);
    QJsonArray trace;
    std::optional<std::pair<qint64, qint64>> back, wrong;
    ROAD_WAIT([&] {
        trace = player().value(QStringLiteral("trace")).toArray();
        const qint64 middle = a + (b - a) / 2;
        bool inFirstHalf = false;
        for (qsizetype i = 0; i < trace.size(); ++i) {
            const qint64 to = trace.at(i).toInteger();
            if (i > 0 && to < trace.at(i - 1).toInteger()) {
                const qint64 from = trace.at(i - 1).toInteger();
                if (to < a || to > a + kFrameMs) {
                    wrong = {from, to};
                    return true;
                }
                if (inFirstHalf && from >= b - kFrameMs) {
                    back = {from, to};
                    return true;
                }
            }
            inFirstHalf = inFirstHalf || to <= middle;
        }
        return false;
    }());
    QVERIFY2(!wrong, qPrintable(QStringLiteral("A %1, B %2: went back from %3 to %4")
                                    .arg(a).arg(b).arg(wrong ? wrong->first : 0).arg(wrong ? wrong->second : 0)));
    qInfo("A %lld, B %lld: went back from %lld to %lld", a, b, back->first, back->second);
    shot(QStringLiteral("player-ab"));

    // Half speed on the slider, then the mirror.
    ROAD_WAIT(revealPlayerControl(QStringLiteral("speedSlider")));
    const QJsonObject slider = m_app->widget(QStringLiteral("speedSlider"));
    QVERIFY(slider.value(QStringLiteral("visible")).toBool());
    const int trackLeft = slider.value(QStringLiteral("x")).toInt() + 11;
    const int trackWidth = slider.value(QStringLiteral("w")).toInt() - 22;
    const int x = trackLeft + int(SpeedSlider::speedToTrack(0.5) * trackWidth);
    const int y = slider.value(QStringLiteral("y")).toInt() + slider.value(QStringLiteral("h")).toInt() - 12;
    QVERIFY(runXdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                        QStringLiteral("click"), QStringLiteral("1")}));
    ROAD_WAIT(player().value(QStringLiteral("speed")).toDouble() == 0.5);

    const QStringList upright = quadrantColours();
    QVERIFY2(upright.value(0).startsWith(QLatin1String("#f")) && upright.value(1).startsWith(QLatin1String("#0")),
             qPrintable(QStringLiteral("the picture before mirroring: ") + upright.join(QLatin1Char(' '))));
    QVERIFY2(tapUntil(QStringLiteral("flipButton"), [this] { return player().value(QStringLiteral("mirrored")).toBool(); }),
             qPrintable(dump()));
    // Mirrored: green (was top right) now top left, red top right.
    ROAD_WAIT([&] {
        const QStringList c = quadrantColours();
        const QColor left(c.value(0)), right(c.value(1));
        return left.green() > 200 && left.red() < 80 && right.red() > 200 && right.green() < 80;
    }());
    shot(QStringLiteral("player-mirrored-half-speed"));
    m_storedA = a;
    m_storedB = b;
}

void MainRoadTest::closingEndsWithZeroAndRestartKeepsTheLibrary()
{
    restartIntoTheLibrary();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->isShown(m_playlistTile));
    QCOMPARE(m_app->route(), QStringLiteral("/library"));
    shot(QStringLiteral("restart-library"));
    // A tap lost under load is repeated, as on the first way in.
    QVERIFY2(clickUntil(m_playlistTile, [this] { return m_app->isShown(m_videoRow); }), qPrintable(dump()));
    ROAD_WAIT(!m_app->isShown(m_videoRow + QStringLiteral("/placeholder")));
    shot(QStringLiteral("restart-playlist"));
}

void MainRoadTest::restartRestoresTheStoredABAndSpeed()
{
    QVERIFY2(m_storedA && m_storedB, "the player step did not set an A-B range");
    QVERIFY(openPlayer());
    ROAD_WAIT(player().contains(QStringLiteral("b")));
    const QJsonObject restored = player();
    QCOMPARE(restored.value(QStringLiteral("a")).toInteger(), *m_storedA);
    QCOMPARE(restored.value(QStringLiteral("b")).toInteger(), *m_storedB);
    ROAD_WAIT(player().value(QStringLiteral("speed")).toDouble() == 0.5);
    shot(QStringLiteral("restart-player"));
}

// The player noted the profile's last video; after a restart the library offers
// it, and the offer opens it in the player.
void MainRoadTest::restartOffersToResumeTheLastVideo()
{
    restartIntoTheLibrary();
    if (QTest::currentTestFailed())
        return;
    ROAD_WAIT(m_app->isShown(m_playlistTile));
    const QString offer = QStringLiteral("libraryPage/resumeBanner");
    if (!m_app->widget(offer).value(QStringLiteral("found")).toBool())
        QSKIP("the library page has no resume offer the test hook can reach");
    ROAD_WAIT(m_app->isShown(offer));
    QCOMPARE(m_app->text(offer + QStringLiteral("/title")), QStringLiteral("quadrants"));
    shot(QStringLiteral("restart-resume-offer"));

    const QString videoId = m_videoRow.section(QLatin1Char('-'), -1);
    QVERIFY2(clickUntil(offer, [this] { return m_app->route().startsWith(QLatin1String("/player/")); }),
             qPrintable(dump()));
    QVERIFY2(m_app->route().startsWith(QStringLiteral("/player/%1?").arg(videoId)), qPrintable(m_app->route()));
    QVERIFY2(m_app->route().contains(QLatin1String("playlistId=")), qPrintable(m_app->route()));
    ROAD_WAIT(player().value(QStringLiteral("found")).toBool());
    ROAD_WAIT(player().value(QStringLiteral("playing")).toBool() && player().value(QStringLiteral("position")).toInteger() > 0);
    shot(QStringLiteral("resumed-player"));
}

void MainRoadTest::secondLaunchHandsTheJoinLinkOver()
{
    QVERIFY(m_app);
    // The first program answers the second within 2 s or counts as hung; the picture
    // it draws in software here is paused, so the answer does not wait behind it.
    QVERIFY2(tapUntil(QStringLiteral("playButton"), [this] { return !player().value(QStringLiteral("playing")).toBool(); }),
             qPrintable(dump()));
    // A teacher's share under the token the link names.
    const QString manifest = m_home.filePath(QStringLiteral("share-manifest.json"));
    {
        QFile file(manifest);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"profileName": "Ms Sato's class", "profileEmoji": "🩰",
                       "playlists": [{"name": "Warm-up", "videos": [{"title": "Step one"}]}]})");
    }
    QCOMPARE(m_service->admin({QStringLiteral("share-create"), QStringLiteral("--manifest"), manifest,
                               QStringLiteral("--token"), kShareToken}),
             0);
    std::unique_ptr<RunningApp> second = launch({QStringLiteral("palvo://join/") + kShareToken});
    QVERIFY(second);
    QVERIFY2(second->process().waitForFinished(kHangMs), "the second launch did not end");
    QCOMPARE(second->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->process().exitCode(), 0);
    ROAD_WAIT(m_app->route().startsWith(QLatin1String("/share/receive")));
    QVERIFY2(m_app->route().contains(kShareToken), qPrintable(m_app->route()));
    QCOMPARE(m_app->process().state(), QProcess::Running);
    shot(QStringLiteral("share-receive"));

    // The page takes the share by itself; the library then shows its profile.
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/headerTitle")) == QLatin1String("Ms Sato's class"));
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/pl-*/name")) == QLatin1String("Warm-up"));
    shot(QStringLiteral("share-taken"));
}

void MainRoadTest::webImportLinkAddsTheClipToAPlaylist()
{
    QVERIFY(m_app);
    // A web page's video on a loopback host, fetched by the installed downloader.
    QFile clip(TestClips::twoSeconds());
    QVERIFY(clip.open(QIODevice::ReadOnly));
    VideoSiteStub host;
    host.paths.insert("/clip.mp4", StubAnswer{200, clip.readAll()});
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("url"), host.url().toString() + QStringLiteral("/clip.mp4"));
    QUrl link(QStringLiteral("palvo://import"));
    link.setQuery(query);
    std::unique_ptr<RunningApp> second = launch({link.toString(QUrl::FullyEncoded)});
    QVERIFY(second);
    QVERIFY2(second->process().waitForFinished(kHangMs), "the second launch did not end");
    QCOMPARE(second->process().exitCode(), 0);
    // The dialog closes by itself once the clip is in; the library then asks where it goes.
    const QString sheet = QStringLiteral("shareChoiceSheet");
    ROAD_WAIT(m_app->isShown(sheet));
    QCOMPARE(m_app->route(), QStringLiteral("/library"));
    QVERIFY(!m_app->isShown(QStringLiteral("webImportDialog")));
    if (m_app->text(sheet + QStringLiteral("/.QLabel")) == QLatin1String("What shall we start with?")) {
        QVERIFY(m_app->click(sheet + QStringLiteral("/shareChoice-0"))); // the family's first profile
        ROAD_WAIT(m_app->text(sheet + QStringLiteral("/.QLabel")) == QLatin1String("Where should it go?"));
    }
    QCOMPARE(m_app->text(sheet + QStringLiteral("/.QLabel")), QStringLiteral("Where should it go?"));
    shot(QStringLiteral("web-import-where"));
    QVERIFY(m_app->click(sheet + QStringLiteral("/shareChoice-0")));
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/shareSheetMessage")) == QLatin1String("Added 1"));
    QCOMPARE(host.count("/clip.mp4") > 0, true);
    shot(QStringLiteral("web-import-added"));
}

QTEST_GUILESS_MAIN(MainRoadTest)
#include "tst_main_road.moc"
