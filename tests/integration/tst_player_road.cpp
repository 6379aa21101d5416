// The player page as a French family meets it, end to end: the real program, its
// database and libmpv, against the real local service, driven through X input.
// The A-B button's guide and countdown, the rest break's texts, a tempo learned by
// tapping that survives a restart.
#include "road_driver.h"

#include "l10n/app_localizations.h"
#include "l10n/generated/app_localizations_keys.h"
#include "l10n/locale_tag.h"

#include "service_fixture.h"
#include "test_clips.h"

#include <QCameraDevice>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <memory>
#include <optional>

// Polls the condition every 50 ms until it holds, the program ends or kHangMs has passed; it is
// tested at least once. A program that ended fails the wait even if the condition was met, with
// the log's path as the message. QVERIFY2 leaves the enclosing function by a plain return, so this
// fits only functions and lambdas that return void, and a caller must look at
// QTest::currentTestFailed() itself. The variadic form lets conditions hold commas, as lambdas and
// JSON lists do.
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
const QString kEmail = QStringLiteral("famille@example.org");
const QString kPassword = QStringLiteral("danse2gether");

// One value of a query on an SQLite file, as text; empty when none.
QString sqlValue(const QString &file, const QString &sql)
{
    // An unopenable file, a bad statement, no row and NULL all give the same empty string. Callers
    // therefore compare with a definite value, and poll where the row may still be on its way.
    sqlite3 *db = nullptr;
    QString out;
    // Read-only, so looking neither creates a missing file nor changes a database that the program
    // or the service has open.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The other process may be writing at this moment; SQLite then retries for up to 5 seconds
        // instead of giving up as busy.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        // Only the first column of the first row counts. The text belongs to the statement, so it
        // is copied into a QString before the statement is finalized.
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        // Also right when preparing failed: the statement is then still null, and finalizing null
        // does nothing.
        sqlite3_finalize(stmt);
    }
    // Closed after a failed open as well, since SQLite usually hands out a handle even then.
    sqlite3_close(db);
    return out;
}

// The catalogue's English texts that read differently in French: none of them may
// show on a French screen.
QSet<QString> englishOnly()
{
    const std::unique_ptr<AppLocalizations> en = lookupAppLocalizations(AppLocaleTag::parse(u"en"));
    const std::unique_ptr<AppLocalizations> fr = lookupAppLocalizations(AppLocaleTag::parse(u"fr"));
    QSet<QString> out;
    // A text is kept only if French differs, so words the two languages share are no false alarm.
    // Single characters are dropped too, being too short to tell a language.
    const auto take = [&](const QString &english, const QString &french) {
        if (english != french && english.size() > 1)
            out.insert(english);
    };
// The key list calls PALVO_ROAD_TEXT once per key, and pasting the key's argument count onto the
// name picks one of these four macros. Keys with 0 arguments become a take() call on both
// catalogues; those with 1 to 3 expand to nothing, because their text is complete only once values
// are filled in. A key with more arguments would need a further macro here, or this function stops
// compiling.
#define PALVO_ROAD_TEXT_0(key) take(en->key(), fr->key());
#define PALVO_ROAD_TEXT_1(key)
#define PALVO_ROAD_TEXT_2(key)
#define PALVO_ROAD_TEXT_3(key)
#define PALVO_ROAD_TEXT(key, args, english) PALVO_ROAD_TEXT_##args(key)
    PALVO_L10N_KEYS(PALVO_ROAD_TEXT)
#undef PALVO_ROAD_TEXT
#undef PALVO_ROAD_TEXT_0
#undef PALVO_ROAD_TEXT_1
#undef PALVO_ROAD_TEXT_2
#undef PALVO_ROAD_TEXT_3
    return out;
}

// The hook gives a rectangle as [x, y, width, height]. Anything else, such as a missing value,
// becomes a null rectangle, which callers detect with isEmpty().
QRect rectOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}
} // namespace

// One continuous journey cut into slots. Qt Test runs them in the order declared, and each starts
// where the one before left the program: the first fills m_app and m_videoRow, the later ones need
// both. Reordering the slots, or running a later one alone, breaks the road; after a failure the
// rest are skipped.
class PlayerRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aFrenchFamilyOpensThePlayer();
    void theABButtonShowsItsGuideAndCountsOnlyAfterTheSettle();
    void theRestBreakSpeaksFrench();
    void theCameraPanelKeepsItsControlsAndTheBeatInSight();
    void aTappedTempoKeepsItsStartPointAfterARestart();

private:
    std::unique_ptr<RunningApp> launch();
    void shot(const QString &name);
    void dismissFirstOpenHelp();
    // Clicks a player control until done() holds. Revealing the control is handed to clickUntil as
    // a step of its own, so callers need not bring it into sight first.
    bool tapUntil(const QString &name, const std::function<bool()> &done, const std::function<bool()> &ready = {})
    {
        return clickUntil(*m_app, name, done, ready, [this, name] { return revealPlayerControl(*m_app, name); });
    }
    // Every call is a new question to the running program, so two calls can describe two different
    // moments. Where several values must belong together, keep one returned object and read them
    // from it. The keys "a" and "b" are tested by their presence, not by their value.
    QJsonObject player(bool resetTrace = false)
    {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("player")}, {QStringLiteral("resetTrace"), resetTrace}});
    }
    // A controller operation through the hook ("pause", "seek" with "ms").
    bool playerDo(QJsonObject request)
    {
        request.insert(QStringLiteral("cmd"), QStringLiteral("playerDo"));
        return m_app->ask(request).value(QStringLiteral("ok")).toBool();
    }
    // True when the player page is open and answering. It is false as well if the current test had
    // already failed before the call.
    bool openPlayer();
    // Visible texts under a widget that are English where French differs.
    QStringList englishShown(const QString &path = {});
    QString colourAt(const QPoint &at);
    QString accountDatabase(const QString &videoId);
    QString dump();

    // Members are destroyed from the bottom up, so the program goes before the display connection,
    // the service, the display and the home folder it uses. Keep m_app declared below them.
    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<DisplayConnection> m_display;
    QTemporaryDir m_home;
    QString m_shots;
    QString m_log;
    QString m_mediaRegistry;
    // Numbers the screenshots across all slots, so that sorting by file name gives the order of
    // the road.
    int m_shotIndex = 0;
    // Set by cleanup() at the first failure and read by init(); never cleared.
    bool m_broken = false;
    std::unique_ptr<RunningApp> m_app;
    // Widget path of the added video's row, with its real name in place of the wildcard. The name
    // ends in the video's id, which the last slot cuts out for its queries.
    QString m_videoRow;
    QString m_clip;
    QSet<QString> m_english;
};

// Starts the program on the road's own home folder and service. Each launch gets the same folders,
// which is what lets the restart find the first run's account. The result is null when the program
// did not start, so callers check it before use.
std::unique_ptr<RunningApp> PlayerRoadTest::launch()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    // HOME and the XDG folders all move together: a desktop that sets one of the XDG variables
    // would otherwise steer the program to the real user's files in spite of the new HOME.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    // GStreamer keeps its list of scanned plugins in this file.
    env.insert(QStringLiteral("GST_REGISTRY_1_0"), m_mediaRegistry);
    env.insert(QStringLiteral("PALVO_SERVICE_URL"), m_service->baseUrl().toString());
    // Must be the same path as the one given to RunningApp below, since that is where the two
    // meet.
    env.insert(QStringLiteral("PALVO_TEST_HOOK"), home + QStringLiteral("/run/hook"));
    // The family's computer speaks French.
    env.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
    // LANG alone is not enough: an LC_ALL or LANGUAGE inherited from the machine running the test
    // would outrank it and bring back another language.
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("fr"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
    // Without the address, and with a runtime folder of its own, the program does not end up on
    // the session bus of whoever runs the test.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    auto app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
    if (!app->start())
        return nullptr;
    return app;
}

void PlayerRoadTest::shot(const QString &name)
{
    // The counter is raised first and padded to two digits, so the first picture is
    // "01-player-fr.png" when all goes well.
    const QString file = QDir(m_shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(name));
    // A missing picture is only a warning: it is evidence, not a step of the road. The null check
    // matters because cleanup() also calls this when launch() returned nothing.
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// Waits for the help to appear before closing it, so call it only where a page opens for the first
// time; elsewhere it would wait out kHangMs and fail. A failure in here returns only from here,
// which is why callers test currentTestFailed() right after.
void PlayerRoadTest::dismissFirstOpenHelp()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("helpModal/helpButton"),
                        [this] { return !m_app->isShown(QStringLiteral("helpModal")); }),
             qPrintable(dump()));
}

bool PlayerRoadTest::openPlayer()
{
    // The checking macros return without a value, which a function returning bool does not allow.
    // The lambda gives them a void function to leave, and the outcome is then read from the test's
    // state.
    [&] {
        QVERIFY2(clickUntil(*m_app, m_videoRow + QStringLiteral("/title"),
                            [this] { return m_app->route().startsWith(QLatin1String("/player/")); }),
                 qPrintable(dump()));
        // The route can change before the page can be questioned, so the page's own answer is
        // awaited as well.
        ROAD_WAIT(player().value(QStringLiteral("found")).toBool());
    }();
    return !QTest::currentTestFailed();
}

// Compares whole texts after trimming, so an English word inside a longer text is not reported.
// Each hit reads "class#name: text", enough to find the widget from the failure message.
QStringList PlayerRoadTest::englishShown(const QString &path)
{
    QStringList out;
    const QJsonArray texts = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("texts")}, {QStringLiteral("path"), path}})
                                 .value(QStringLiteral("texts"))
                                 .toArray();
    for (const QJsonValue &v : texts) {
        const QJsonObject t = v.toObject();
        const QString text = t.value(QStringLiteral("text")).toString().trimmed();
        if (m_english.contains(text))
            out << QStringLiteral("%1#%2: %3").arg(t.value(QStringLiteral("class")).toString(),
                                                    t.value(QStringLiteral("name")).toString(), text);
    }
    return out;
}

// Takes a point in the same coordinates as the rectangles the hook reports. If no colour comes
// back the result is an empty string, which QColor turns into an invalid colour.
QString PlayerRoadTest::colourAt(const QPoint &at)
{
    return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("pixels")}, {QStringLiteral("points"), QJsonArray{QJsonArray{at.x(), at.y()}}}})
        .value(QStringLiteral("colors"))
        .toArray()
        .at(0)
        .toString();
}

// The database file that holds the family's video.
QString PlayerRoadTest::accountDatabase(const QString &videoId)
{
    // Hidden entries must be included, as the data folder lies below ".local" and would otherwise
    // not be entered.
    QDirIterator it(m_home.path(), {QStringLiteral("palvo*.sqlite")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Several files can match the name pattern, so the video itself decides. A database
        // without a videos table gives an empty string here and is passed over.
        if (sqlValue(file, QStringLiteral("SELECT count(*) FROM videos WHERE id = %1").arg(videoId)) == QLatin1String("1"))
            return file;
    }
    return {};
}

// Text for failure messages. It must not use ROAD_WAIT, which itself calls dump() to build its
// message.
QString PlayerRoadTest::dump()
{
    if (!m_app)
        return QStringLiteral("(no program)");
    QString out = QStringLiteral("route %1; see %2").arg(m_app->route(), m_shots);
    if (m_app->route().startsWith(QLatin1String("/player/"))) {
        // The trace is left out and the events are taken out of the state, so that they are
        // printed once, separately and shortened.
        QJsonObject state = player();
        state.remove(QStringLiteral("trace"));
        QJsonArray events = state.take(QStringLiteral("events")).toArray();
        // Keeps the newest 60: of 75 events the first 15 go, because what came just before the
        // failure explains it best.
        while (events.size() > 60)
            events.removeFirst();
        out += QStringLiteral("; player %1; last moments %2")
                   .arg(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)),
                        QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact)));
    }
    return out;
}

// Prepares all that outlives a single slot; the program itself is started by the first slot. The
// home folder comes first because the clip is written into it.
void PlayerRoadTest::initTestCase()
{
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("player-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_english = englishOnly();
    // The quadrants clip four times over (24 s): long enough that no step finds it
    // ended, however fast the picture keeps up.
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("clips")));
    m_clip = QDir(m_home.path()).filePath(QStringLiteral("clips/quadrants.mp4"));
    // "-stream_loop 3" means three repeats after the first play, so the 6 s clip becomes 4 x 6 =
    // 24 s. The streams are copied, not encoded again, so the picture's colours stay as they were.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                            QStringLiteral("-stream_loop"), QStringLiteral("3"), QStringLiteral("-i"),
                                            TestClips::quadrants(), QStringLiteral("-c"), QStringLiteral("copy"), m_clip});
    // Covers a missing ffmpeg too: waiting for a process that never started returns false.
    QVERIFY(ffmpeg.waitForFinished(kHangMs) && ffmpeg.exitCode() == 0);
    // Guards the French checks themselves. With an empty set, englishShown() would find nothing on
    // any screen and pass; this known text shows the two catalogues were really compared.
    QVERIFY(m_english.contains(QStringLiteral("Getting it ready")));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_mediaRegistry = prepareMediaRegistry();
    // The display server has to be up before a connection to it can be opened.
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server (DISPLAY)");
}

// Ends the program here, while its display, service and home folder still exist, after a last
// picture of where the road stopped.
void PlayerRoadTest::cleanupTestCase()
{
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
}

// Each slot builds on the one before, so going on after a failure would only report the same
// trouble again.
void PlayerRoadTest::init()
{
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

// Runs after every slot. A skipped slot does not count as failed, so only the slot that really
// broke gets a "failed" picture.
void PlayerRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

// Registers, takes the first-use screens, adds a clip to the profile's first
// playlist and opens it: everything on the way reads French.
void PlayerRoadTest::aFrenchFamilyOpensThePlayer()
{
    m_app = launch();
    QVERIFY(m_app);
    // An empty step means success; otherwise it holds the text that says what went wrong.
    const RoadStep signUp = signUpNewFamily(*m_app, kEmail, kPassword);
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;

    const QString tile = QStringLiteral("libraryPage/header-1");
    // Done only on a playlist's own page: "/library/12" matches, while "/library" and
    // "/library/12/edit" do not.
    QVERIFY2(clickUntil(*m_app, tile, [this] {
        return QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_app->route()).hasMatch();
    }), qPrintable(dump()));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/add")));
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;
    // A new family has editing locked; with no PIN set the lock opens at once.
    const QString well = QStringLiteral("playlistPage/wideActions/.EditLockToggleButton/.IconWell");
    // The lock is judged by its tooltip changing, not by any wording, so the step does not depend
    // on the language.
    const QString lockedTip = m_app->widget(well).value(QStringLiteral("toolTip")).toString();
    QVERIFY(m_app->click(well));
    ROAD_WAIT(m_app->widget(well).value(QStringLiteral("toolTip")).toString() != lockedTip);
    // The answer has to be in place before the menu entry is clicked, because that click is what
    // asks for a file.
    m_app->answerFileDialogWith({m_clip});
    QVERIFY(m_app->click(QStringLiteral("playlistPage/add")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("addMenu/file")));
    QVERIFY(m_app->click(QStringLiteral("addMenu/file")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-*")));
    // Looks up the row's real name, say "video-7", so that later steps address this very video and
    // can read its id.
    m_videoRow = QStringLiteral("playlistPage/")
        + m_app->widget(QStringLiteral("playlistPage/video-*")).value(QStringLiteral("name")).toString();

    QVERIFY(openPlayer());
    // Both are needed: "playing" can be true before the clip has moved, and a position above 0
    // shows that it has.
    ROAD_WAIT(player().value(QStringLiteral("playing")).toBool() && player().value(QStringLiteral("position")).toInteger() > 0);
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;
    shot(QStringLiteral("player-fr"));
    // Read after the help is closed, and only below the player page, so the result speaks for the
    // page itself.
    const QStringList english = englishShown(QStringLiteral(".PlayerPage"));
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1String("; "))));
}

// Two presses of A/B: the guide asks for B, settles over the paused picture, then
// the banner shows while the range repeats. No countdown while it settles; the
// settle's end is the one return to A, and the count comes when B is next reached.
void PlayerRoadTest::theABButtonShowsItsGuideAndCountsOnlyAfterTheSettle()
{
    // Ten seconds of rest (0, 3, 5, 10 in the list), so the countdown at B counts
    // 10 to 1 and the rest break stays long enough to be read.
    ROAD_WAIT(revealPlayerControl(*m_app, QStringLiteral("restSeconds")));
    QVERIFY(m_app->click(QStringLiteral("restSeconds")));
    QTest::qWait(300); // the list opens under the pointer; the keys go to it
    // The steps count from the list's current entry: from 0, three go to 3, 5 and 10. Another
    // starting value would end elsewhere, which the wait for 10 below would catch.
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_app->key(QStringLiteral("Down")));
    QVERIFY(m_app->key(QStringLiteral("Return")));
    ROAD_WAIT(player().value(QStringLiteral("restSeconds")).toInt() == 10);

    const auto position = [this] { return player().value(QStringLiteral("position")).toInteger(); };
    QCOMPARE(player().value(QStringLiteral("abStage")).toString(), QStringLiteral("idle"));
    // From the clip's start, wherever the road found it.
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("seek")}, {QStringLiteral("ms"), 0}}));
    // The press is held back unless the position is under 2000 ms, so A falls near the start of
    // the 24 s clip and leaves ample room for B 1500 ms later.
    QVERIFY2(tapUntil(QStringLiteral("abButton"), [this] { return player().contains(QStringLiteral("a")); },
                      [&] { return position() < 2000; }),
             qPrintable(dump()));
    const qint64 a = player().value(QStringLiteral("a")).toInteger();
    ROAD_WAIT(player().value(QStringLiteral("abStage")).toString() == QLatin1String("pickingEnd"));
    // The guide is painted over the picture: the lit A chip in its blue, the B chip dark.
    {
        const QJsonObject p = player();
        QVERIFY(p.value(QStringLiteral("guideVisible")).toBool());
        const QRect chipA = rectOf(p.value(QStringLiteral("guideChipA")));
        const QRect badge = rectOf(p.value(QStringLiteral("guideBadge")));
        QVERIFY2(!chipA.isEmpty() && !badge.isEmpty(), qPrintable(dump()));
        // Polled because the chip may still be changing colour. The point lies a quarter of the
        // width to the right of the centre, and the limits ask for much blue with little red,
        // which neither white nor orange meets.
        ROAD_WAIT([&] {
            const QColor c(colourAt(chipA.center() + QPoint(chipA.width() / 4, 0)));
            return c.blue() > 200 && c.red() < 170;
        }());
        // Taken 8 pixels inside the badge's right edge. White would pass the limit for red but not
        // the one for blue.
        const QColor orange(colourAt(QPoint(badge.right() - 8, badge.center().y())));
        QVERIFY2(orange.red() > 220 && orange.blue() < 120, qPrintable(orange.name()));
        shot(QStringLiteral("ab-picking-fr"));
    }

    // Called for its effect only: the trace starts afresh before B is set.
    player(true);
    // B on a picture paused well before the clip's end, however fast it played:
    // the settle's return to A is then the only one before the count.
    const qint64 bAt = a + 1500;
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("pause")}}));
    QVERIFY(playerDo({{QStringLiteral("op"), QStringLiteral("seek")}, {QStringLiteral("ms"), bAt}}));
    // A seek may land on a nearby frame, so up to 40 ms off is accepted, the length of one frame
    // at 25 per second.
    ROAD_WAIT(!player().value(QStringLiteral("playing")).toBool() && qAbs(position() - bAt) <= 40);
    QVERIFY2(tapUntil(QStringLiteral("abButton"), [this] { return player().contains(QStringLiteral("b")); }),
             qPrintable(dump()));
    const qint64 b = player().value(QStringLiteral("b")).toInteger();
    QVERIFY2(a < b, qPrintable(dump()));
    ROAD_WAIT(player().value(QStringLiteral("abStage")).toString() == QLatin1String("active"));
    {
        const QJsonObject p = player();
        const QRect banner = rectOf(p.value(QStringLiteral("guideBanner")));
        QVERIFY2(!banner.isEmpty(), qPrintable(dump()));
        const QRect window(m_app->widget(QStringLiteral(".PlayerPage/.PictureArea")).value(QStringLiteral("x")).toInt(),
                           m_app->widget(QStringLiteral(".PlayerPage/.PictureArea")).value(QStringLiteral("y")).toInt(),
                           m_app->widget(QStringLiteral(".PlayerPage/.PictureArea")).value(QStringLiteral("w")).toInt(),
                           m_app->widget(QStringLiteral(".PlayerPage/.PictureArea")).value(QStringLiteral("h")).toInt());
        // QRect::right() is the last column inside, one less than the true edge, hence the + 1 on
        // both sides. With the area ending at 1280 and the banner at 1264, the margin is 16; the
        // bottom margin of 88 is worked out the same way.
        QCOMPARE(window.right() + 1 - (banner.right() + 1), 16);
        QCOMPARE(window.bottom() + 1 - (banner.bottom() + 1), 88);
        // Once the stage's fade has run.
        ROAD_WAIT(QColor(colourAt(QPoint(banner.left() + 4, banner.center().y()))).lightness() < 90);
    }
    // Wait for the countdown, and for the return after it.
    QStringList moments;
    // The first letter tells what a moment is: "c10" a count, "c-" the end of a count, "ssettling"
    // a stage, "p1500" a position in ms. The list is rebuilt on each poll, and the wait ends once
    // a "c-" stands after the first "c1".
    ROAD_WAIT([&] {
        moments.clear();
        for (const QJsonValue &v : player().value(QStringLiteral("events")).toArray())
            moments << v.toString();
        return moments.contains(QStringLiteral("c1")) && moments.lastIndexOf(QStringLiteral("c-")) > moments.indexOf(QStringLiteral("c1"));
    }());
    QStringList counted;
    // The eleven entries one full countdown must leave: c10 down to c1, then c-.
    for (int n = 10; n >= 1; --n)
        counted << QStringLiteral("c%1").arg(n);
    counted << QStringLiteral("c-");
    shot(QStringLiteral("ab-looping-fr"));

    // Read the moments: the settle, then the stage turns active, no count before it;
    // between the settle and the count playback goes back to A once.
    const qsizetype settling = moments.indexOf(QStringLiteral("ssettling"));
    const qsizetype active = moments.indexOf(QStringLiteral("sactive"), settling);
    const qsizetype count = moments.indexOf(QStringLiteral("c10"));
    QVERIFY2(settling >= 0 && active > settling, qPrintable(moments.join(QLatin1Char(' '))));
    QVERIFY2(count > active, qPrintable(moments.join(QLatin1Char(' '))));
    for (qsizetype i = 0; i < count; ++i)
        QVERIFY2(!moments[i].startsWith(QLatin1Char('c')), qPrintable(moments.join(QLatin1Char(' '))));
    // Drops the positions and stages in between and compares the first eleven counts. A skipped,
    // doubled or swapped number fails, while counts from later rounds are left out by the cut.
    QCOMPARE(moments.mid(count).filter(QRegularExpression(QStringLiteral("^c"))).mid(0, 11), counted);
    int returns = 0;
    // From where the settle began: paused at B, it reports no position of its own.
    qint64 last = -1;
    // Walks back to the nearest position before the settle, which is what the first position after
    // it is compared with.
    for (qsizetype i = settling; i >= 0 && last < 0; --i)
        if (moments[i].startsWith(QLatin1Char('p')))
            last = moments[i].mid(1).toLongLong();
    for (qsizetype i = settling; i < count; ++i) {
        if (!moments[i].startsWith(QLatin1Char('p')))
            continue;
        const qint64 at = moments[i].mid(1).toLongLong();
        // Only a step back of more than 200 ms counts as a return. With A at 1200 and B at 2700,
        // p2700 followed by p1210 is one, and it lies within 80 ms of A; p2700 followed by p2690
        // is not.
        if (last >= 0 && at < last - 200) {
            ++returns;
            QVERIFY2(qAbs(at - a) <= 80, qPrintable(moments.join(QLatin1Char(' '))));
        }
        last = at;
    }
    // None would mean that the settle did not go back to A, two that the range went round once
    // without counting.
    QVERIFY2(returns == 1, qPrintable(moments.join(QLatin1Char(' '))));
    // At the count, playback stood at B.
    qint64 before = -1;
    // The last position reported before the count shows where playback stopped for it.
    for (qsizetype i = count; i >= 0 && before < 0; --i)
        if (moments[i].startsWith(QLatin1Char('p')))
            before = moments[i].mid(1).toLongLong();
    QVERIFY2(before >= b, qPrintable(moments.join(QLatin1Char(' '))));

    // A third press ends the range.
    QVERIFY2(tapUntil(QStringLiteral("abButton"), [this] { return !player().contains(QStringLiteral("b")); }),
             qPrintable(dump()));
    ROAD_WAIT(player().value(QStringLiteral("abStage")).toString() == QLatin1String("idle"));
}

// At the clip's end the rest break counts down; its words and its button read French.
void PlayerRoadTest::theRestBreakSpeaksFrench()
{
    // Nothing is pressed here: with the range gone, the clip simply plays on to its end, and that
    // starts the break.
    ROAD_WAIT(player().value(QStringLiteral("resting")).toBool());
    ROAD_WAIT(m_app->isShown(QStringLiteral("restNext")));
    const std::unique_ptr<AppLocalizations> fr = lookupAppLocalizations(AppLocaleTag::parse(u"fr"));
    QCOMPARE(m_app->text(QStringLiteral("restNext/restNextLabel")), fr->lblNext());
    // Makes the comparison above mean something: were both words alike, an untranslated button
    // would pass.
    QVERIFY(fr->lblNext() != QLatin1String("Next"));
    shot(QStringLiteral("rest-fr"));
    // The texts are read before the button is clicked, because that click ends the break and takes
    // them away.
    const QStringList english = englishShown(QStringLiteral(".PlayerPage"));
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1String("; "))));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("restNext"), [this] { return !player().value(QStringLiteral("resting")).toBool(); }),
             qPrintable(dump()));
}

// The camera panel beside the picture shows its record control whole, and the
// swinging pendulum of a running metronome stands over the video, above the panel.
void PlayerRoadTest::theCameraPanelKeepsItsControlsAndTheBeatInSight()
{
    // A widget that is not found gives a null rectangle. QRect::contains() is false for one, so
    // the containment checks below fail instead of passing on zeros.
    const auto box = [this](const QString &path) {
        const QJsonObject w = m_app->widget(path);
        return QRect(w.value(QStringLiteral("x")).toInt(), w.value(QStringLiteral("y")).toInt(),
                     w.value(QStringLiteral("w")).toInt(), w.value(QStringLiteral("h")).toInt());
    };
    // The pendulum: the metronome on, its look turned to the pendulum.
    ROAD_WAIT(revealPlayerControl(*m_app, QStringLiteral("metronomeFab")));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("metronomeFab"), [this] { return m_app->isShown(QStringLiteral("metronomeDialog")); }),
             qPrintable(dump()));
    const std::unique_ptr<AppLocalizations> fr = lookupAppLocalizations(AppLocaleTag::parse(u"fr"));
    const QString pendulum = fr->st26();
    // The number of clicks is left open: it goes on until the tooltip reads as the pendulum's,
    // whichever look was set before.
    QVERIFY2(clickUntil(*m_app, QStringLiteral("metronomeDialog/visualMode"), [&] {
        return m_app->widget(QStringLiteral("metronomeDialog/visualMode")).value(QStringLiteral("toolTip")).toString() == pendulum;
    }, [] { return true; }), qPrintable(dump()));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("metronomeDialog/onOffPanel"),
                        [this] { return player().value(QStringLiteral("metronomeEnabled")).toBool(); }),
             qPrintable(dump()));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("metronomeDialog/closeDialog"), [this] { return !m_app->isShown(QStringLiteral("metronomeDialog")); }),
             qPrintable(dump()));

    ROAD_WAIT(revealPlayerControl(*m_app, QStringLiteral(".PlayerTopBar/camera")));
    QVERIFY2(clickUntil(*m_app, QStringLiteral(".PlayerTopBar/camera"), [this] { return m_app->isShown(QStringLiteral("cameraPanel")); }),
             qPrintable(dump()));
    ROAD_WAIT(m_app->isShown(QStringLiteral("cameraPanel/recordButton")));
    ROAD_WAIT(player().value(QStringLiteral("playing")).toBool());
    shot(QStringLiteral("camera-panel-fr"));
    // Measured only now, with the panel open and the clip playing, so that all the boxes describe
    // the same layout.
    const QRect panel = box(QStringLiteral("cameraPanel"));
    const QRect record = box(QStringLiteral("cameraPanel/recordButton"));
    const QRect mode = box(QStringLiteral("cameraPanel/recordModeButton"));
    const QRect area = box(QStringLiteral(".PlayerPage/.PictureArea"));
    QVERIFY2(area.contains(panel), qPrintable(dump()));
    QVERIFY2(panel.contains(record) && panel.contains(mode), qPrintable(dump()));
    // The beat display over the video's part of the area, its rod drawn on top.
    const QRect picture = box(QStringLiteral(".PlayerPage/.PictureArea/.MpvVideoWidget"));
    // With the panel open the video is only part of the picture area, so the beat display is
    // checked against the video's own box and must not touch the panel.
    const QRect beat = box(QStringLiteral("beatDisplay"));
    QVERIFY2(!beat.intersects(panel) && picture.contains(beat.center()), qPrintable(dump()));
    // The foot is the pivot and stays put while the rod swings, so one fixed point serves at any
    // moment of the beat. In a box 100 high, center() is row 49, and 38 further down is row 87,
    // close to the foot at about row 90. Strong red and green with little blue is the rod's
    // yellow; whatever covered the display would hide it.
    ROAD_WAIT([&] {
        // The rod's foot, where it turns: 10 above the bottom of its 140 x 100 panel.
        const QColor c(colourAt(QPoint(beat.center().x(), beat.center().y() + 38)));
        return c.red() > 200 && c.green() > 180 && c.blue() < 120;
    }());
    // The top bar may have gone out of sight meanwhile, so this click is given the step that
    // reveals it.
    QVERIFY2(clickUntil(*m_app, QStringLiteral(".PlayerTopBar/camera"), [this] { return !m_app->isShown(QStringLiteral("cameraPanel")); },
                        {}, [this] { return revealPlayerControl(*m_app, QStringLiteral(".PlayerTopBar/camera")); }),
             qPrintable(dump()));
}

// Eight taps learn the tempo and where its beat starts; both are stored, sent, and
// still there after a pull and a restart.
void PlayerRoadTest::aTappedTempoKeepsItsStartPointAfterARestart()
{
    ROAD_WAIT(revealPlayerControl(*m_app, QStringLiteral("metronomeFab")));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("metronomeFab"), [this] { return m_app->isShown(QStringLiteral("metronomeDialog")); }),
             qPrintable(dump()));
    shot(QStringLiteral("metronome-dialog-fr"));
    const QJsonObject tapText = m_app->widget(QStringLiteral("metronomeDialog/tapSync/tapSyncText"));
    const QJsonObject dialog = m_app->widget(QStringLiteral("metronomeDialog"));
    // The right edge of the French text must not pass the dialog's right edge.
    QVERIFY(tapText.value(QStringLiteral("x")).toInt() + tapText.value(QStringLiteral("w")).toInt()
            <= dialog.value(QStringLiteral("x")).toInt() + dialog.value(QStringLiteral("w")).toInt());
    QVERIFY2(clickUntil(*m_app, QStringLiteral("metronomeDialog/tapSync"), [this] { return m_app->isShown(QStringLiteral("tapSyncSheet")); }),
             qPrintable(dump()));
    ROAD_WAIT(m_app->isShown(QStringLiteral("tapSyncSheet/tapPad")));
    // Taps a little apart on the playing clip, each its own press. The pad is found
    // afresh for each tap, as the sheet slides in while it starts; the pad counts
    // the taps it took.
    ROAD_WAIT(player().value(QStringLiteral("playing")).toBool());
    // Reads the number in brackets from the pad's label, such as 5 from "(5)", whatever the words
    // around it. Before the first tap, with no such number, it gives 0.
    const auto tapsTaken = [this] {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\((\\d+)\\)"))
                                              .match(m_app->text(QStringLiteral("tapSyncSheet/tapPad/.QLabel")));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    // Runs on the taps the pad has counted, not on those sent: a press that missed the moving pad
    // costs one of the 40 tries and is made again.
    for (int tries = 0; tapsTaken() < 8 && tries < 40; ++tries) {
        const QJsonObject pad = m_app->widget(QStringLiteral("tapSyncSheet/tapPad"));
        const QString x = QString::number(pad.value(QStringLiteral("x")).toInt() + pad.value(QStringLiteral("w")).toInt() / 2);
        const QString y = QString::number(pad.value(QStringLiteral("y")).toInt() + pad.value(QStringLiteral("h")).toInt() / 2);
        // The count of mouse releases is noted before the click, so that the wait below can tell
        // when the program has handled this one.
        const qint64 before = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("input")}}).value(QStringLiteral("releases")).toInteger();
        QVERIFY(runXdotool({QStringLiteral("mousemove"), x, y, QStringLiteral("click"), QStringLiteral("1")}));
        ROAD_WAIT(m_app->ask({{QStringLiteral("cmd"), QStringLiteral("input")}}).value(QStringLiteral("releases")).toInteger() > before);
        // Keeps the taps at least 250 ms apart, so the tempo they give stays at or below 60000 /
        // 250 = 240 a minute.
        QTest::qWait(250);
    }
    QCOMPARE(tapsTaken(), 8);
    QVERIFY2(clickUntil(*m_app, QStringLiteral("tapSyncSheet/tapConfirm"), [this] { return m_app->isShown(QStringLiteral("tapSyncSheet/tapOk")); }),
             qPrintable(dump()));
    shot(QStringLiteral("tap-sync-result-fr"));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("tapSyncSheet/tapOk"), [this] { return !m_app->isShown(QStringLiteral("tapSyncSheet")); }),
             qPrintable(dump()));
    // A missing value also reads as 0, so only a positive offset shows that the start point was
    // learned.
    ROAD_WAIT(player().value(QStringLiteral("metronomeOffsetMs")).toInt() > 0);
    const int bpm = player().value(QStringLiteral("metronomeBpm")).toInt();
    const int offset = player().value(QStringLiteral("metronomeOffsetMs")).toInt();
    // The part after the last hyphen: "playlistPage/video-7" gives "7".
    const QString videoId = m_videoRow.section(QLatin1Char('-'), -1);

    const QString database = accountDatabase(videoId);
    QVERIFY2(!database.isEmpty(), "no account database");
    const QString storedOffset = QStringLiteral("SELECT metronome_offset_ms FROM video_states WHERE video_id = %1").arg(videoId);
    // Polled, since the screen can show the new value before it is written to the file.
    ROAD_WAIT(sqlValue(database, storedOffset) == QString::number(offset));
    // The service's copy holds the start point too.
    const QString service = QDir(m_service->storeDir()).filePath(QStringLiteral("service.sqlite"));
    // arg() replaces only %1; the other percent signs remain as the wildcards of LIKE. This has to
    // hold before the restart, or the pull would have no start point to bring back.
    const QString sent = QStringLiteral("SELECT count(*) FROM records WHERE data LIKE '%\"metronomeOffsetMs\":%1%'").arg(offset);
    ROAD_WAIT(sqlValue(service, sent).toInt() > 0);

    // A restart pulls the family's state back from the service.
    const int requestsBefore = int(m_service->requestLog().size());
    // Closed through its window, as a user would, so the program goes through its normal end. The
    // wait that follows keeps the old and new programs from sharing the home folder and the hook.
    QVERIFY(m_display->sendCloseRequest(m_app->windowId()));
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    m_app = launch();
    QVERIFY(m_app);
    ROAD_WAIT(!m_app->route().isEmpty() && m_app->route() != QLatin1String("/starting"));
    // Without this, the values below could pass merely because the local file was never touched.
    ROAD_WAIT([&] {
        const QJsonArray log = m_service->requestLog();
        for (qsizetype i = requestsBefore; i < log.size(); ++i)
            if (log.at(i).toObject().value(QStringLiteral("path")).toString().contains(QLatin1String("snapshot")))
                return true;
        return false;
    }());
    // The restart may open on the library or ask for the profile first; both are accepted, and the
    // second takes one more click.
    ROAD_WAIT(m_app->route() == QLatin1String("/library") || m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")));
    if (m_app->route() != QLatin1String("/library"))
        QVERIFY(clickUntil(*m_app, QStringLiteral("profileSelectorPage/profile-*"),
                           [this] { return m_app->route() == QLatin1String("/library"); }));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("libraryPage/header-1"), [this] { return m_app->isShown(m_videoRow); }),
             qPrintable(dump()));
    QVERIFY(openPlayer());
    // The tempo is awaited as the sign that the video's stored state has reached the player; the
    // offset is then compared directly.
    ROAD_WAIT(player().value(QStringLiteral("metronomeBpm")).toInt() == bpm);
    QCOMPARE(player().value(QStringLiteral("metronomeOffsetMs")).toInt(), offset);
    // Looks at the file again, since the pull could have written over the row after the player
    // read it.
    QCOMPARE(sqlValue(database, storedOffset), QString::number(offset));
    ROAD_WAIT(revealPlayerControl(*m_app, QStringLiteral("metronomeFab")));
    QVERIFY2(clickUntil(*m_app, QStringLiteral("metronomeFab"), [this] { return m_app->isShown(QStringLiteral("metronomeDialog")); }),
             qPrintable(dump()));
    ROAD_WAIT(m_app->isShown(QStringLiteral("metronomeDialog/beatOffset")));
    // Only the whole seconds are looked for: an offset of 12345 ms must show "12". The decimal
    // mark and the digits after it depend on language and rounding.
    QVERIFY2(m_app->text(QStringLiteral("metronomeDialog/beatOffset")).contains(QString::number(offset / 1000)),
             qPrintable(m_app->text(QStringLiteral("metronomeDialog/beatOffset"))));
    shot(QStringLiteral("restart-metronome-fr"));
}

// No GUI application is needed here: the windows belong to the program, which runs as a process of
// its own.
QTEST_GUILESS_MAIN(PlayerRoadTest)
#include "tst_player_road.moc"
