// The library's dialogs and its web import as a family meets them: the real
// program under a window manager, against the real local service, driven
// through X input events and looked into through the test hook.
#include "road_driver.h"

#include "service_fixture.h"
#include "test_clips.h"
#include "video_site_stub.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>

// Waits for what the program shows; only a hang ends it. Counts rounds of the
// test's own loop, not the program's time.
#define ROAD_WAIT(...)                                                                                         \
    do {                                                                                                        \
        const QDeadlineTimer roadDeadline(kHangMs);                                                             \
        bool roadMet = false;                                                                                   \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())              \
            QTest::qWait(50);                                                                                   \
        QVERIFY2(m_app->isRunning(), "the program ended or stopped answering; see " + m_log.toLocal8Bit());     \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; route ") + m_app->route()));                \
    } while (false)

namespace {
// The longest any one wait may last, in milliseconds: a minute. It bounds ROAD_WAIT, the retry
// loops and each wait for a process to end, so it is only reached when something hangs, and
// raising it doesn't slow a passing run.
constexpr int kHangMs = 60000;
// How long clickUntil watches for the effect of a click the program took before clicking again. It
// must stay well below kHangMs: with 10 s against 60 s there is room for about six such clicks.
constexpr int kClickLostMs = 10000;
const QString kEmail = QStringLiteral("dialogs@example.org");
const QString kPassword = QStringLiteral("dance2gether");

// Turns the hook's [x, y, width, height] array into a rectangle, so [10, 20, 300, 200] is 300 wide
// and starts at 10,20. A missing value reads as four zeros, a null rectangle, and QRect::contains
// is false for that, so absent geometry fails the checks below instead of passing them.
QRect rectOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()};
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and here that order is part of
// the test: each step starts from the account, playlist, videos and page the one before left. A
// new step has to leave the program on a page the next one can start from, and a single step can't
// be run alone.
class LibraryDialogsRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void signingUpReachesTheLibrary();
    void libraryDialogsShowTheirWholeContent();
    void aFailedImportKeepsTheDownloadAndSaysWhy();
    void theSameLinkTwiceGivesOneWholeVideo();
    void playlistDialogsShowTheirWholeContent();
    void inJapaneseTheDialogsShowTheirWholeContent();

private:
    std::unique_ptr<RunningApp> launch(const QString &language, const QStringList &arguments = {});
    void shot(const QString &name);
    bool clickUntil(const QString &name, const std::function<bool()> &done);
    void dismissFirstOpenHelp();
    void unlockEditing(const QString &page);
    // Every title, field, swatch, line and button of the dialog at `path` whole
    // inside it, each text fitting its rect, the dialog on the main window.
    void expectWholeDialog(const QString &path, const QStringList &mayScroll = {});
    void openDownloadSheet();
    void openNewPlaylist();

    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<DisplayConnection> m_display;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<RunningApp> m_app;
    // Shared by every launch, so sign-in, library and settings outlive a restart. It is declared
    // after m_app and therefore destroyed before it, which is why cleanupTestCase releases m_app
    // by hand first.
    QTemporaryDir m_home;
    QString m_shots;
    QString m_log;
    // Picks the locale of the next launch and goes into the screenshot names. Changing it does
    // nothing to a program that is already running.
    QString m_language = QStringLiteral("en");
    int m_shotIndex = 0;
    // Set by cleanup after the first failed step and read by init, which then skips the rest. It
    // is never cleared.
    bool m_broken = false;
};

// Starts the program with everything it stores redirected into m_home, and returns null if it
// doesn't start, so each caller checks the pointer. A launch made while m_app runs shares its home
// and hook path; the import tests use that to hand a link over to the running program.
std::unique_ptr<RunningApp> LibraryDialogsRoadTest::launch(const QString &language, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("PALVO_SERVICE_URL"), m_service->baseUrl().toString());
    env.insert(QStringLiteral("PALVO_TEST_HOOK"), home + QStringLiteral("/run/hook"));
    const QString region = language == QLatin1String("ja") ? QStringLiteral("ja_JP") : QStringLiteral("en_US");
    env.insert(QStringLiteral("LANG"), region + QStringLiteral(".UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), language);
    // LC_ALL outranks LANG, so a value inherited from the machine would override the language
    // chosen above.
    env.remove(QStringLiteral("LC_ALL"));
    // Keeps the program off the session bus of whoever runs the test, which could otherwise tie it
    // to that desktop's services.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Chromium, inside Qt WebEngine, refuses to start as root while its sandbox is on, and test
    // machines often run as root.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    auto app = std::make_unique<RunningApp>(env, home + QStringLiteral("/run/hook"), m_log);
    if (!app->start(arguments))
        return nullptr;
    return app;
}

void LibraryDialogsRoadTest::shot(const QString &name)
{
    // The counter is raised before the grab, so a failed grab leaves a gap in the numbers. It is
    // padded to two digits to keep the files in the order they were taken: the third shot of an
    // English run might be 03-en-syncPanel.png.
    const QString file = QDir(m_shots).filePath(
        QStringLiteral("%1-%2-%3.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(m_language, name));
    // A missing screenshot only warns, because it is evidence and not a check. The null test
    // matters: cleanup also calls this when the first launch failed and there is no program.
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// Clicks until `done` holds; a click the program never got, or one it took that
// changed nothing for a while, is made again; one that landed elsewhere fails.
bool LibraryDialogsRoadTest::clickUntil(const QString &name, const std::function<bool()> &done)
{
    // One deadline covers all attempts together, not each click.
    const QDeadlineTimer deadline(kHangMs);
    const auto alive = [&] { return m_app->isRunning() && !deadline.hasExpired(); };
    while (alive()) {
        // Asked before each click, so nothing is clicked when the goal is already met. Callers
        // rely on this to open something that may be open already. Since a click can be repeated,
        // `done` should describe an end state, not a change.
        if (done())
            return true;
        const Click click = clickOnce(*m_app, name, alive);
        if (click == Click::elsewhere)
            return false;
        if (click == Click::notShown)
            QTest::qWait(50);
        // The click was not taken, so there is no effect to wait for and the next round tries
        // again at once.
        if (click != Click::taken)
            continue;
        // Gives a taken click time to show its effect. Without this pause a slow page would get a
        // second click that might undo or double the first.
        const QDeadlineTimer settle(kClickLostMs);
        while (alive() && !settle.hasExpired() && !done())
            QTest::qWait(20);
    }
    // Asked once more, as the goal may have been reached just as the time ran out.
    return done();
}

// A failed QVERIFY here returns from this helper only, not from the test that called it. Callers
// therefore look at QTest::currentTestFailed() after this and the other void helpers before they
// go on.
void LibraryDialogsRoadTest::dismissFirstOpenHelp()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    QVERIFY(clickUntil(QStringLiteral("helpModal/helpButton"), [this] { return !m_app->isShown(QStringLiteral("helpModal")); }));
}

void LibraryDialogsRoadTest::unlockEditing(const QString &page)
{
    const QString well = page + QStringLiteral("/wideActions/.EditLockToggleButton/.IconWell");
    ROAD_WAIT(m_app->isShown(well));
    // Read before the click, as the change of tooltip is the only sign used. Comparing old with
    // new, instead of with a fixed text, keeps this independent of the language.
    const QString lockedTip = m_app->widget(well).value(QStringLiteral("toolTip")).toString();
    // One plain click, not clickUntil: a repeated click could switch the lock back.
    QVERIFY(m_app->click(well));
    ROAD_WAIT(m_app->widget(well).value(QStringLiteral("toolTip")).toString() != lockedTip);
}

// Works in two passes. The first polls the layout until everything fits or time runs out, and says
// nothing about what was wrong; the second goes over the last layout received and fails with the
// name of the offending item. The picture is taken between them, so it shows the state being
// judged.
void LibraryDialogsRoadTest::expectWholeDialog(const QString &path, const QStringList &mayScroll)
{
    QJsonObject layout;
    // Waits until it is placed and laid out: every item whole and fitting, or the hang limit.
    const auto whole = [&] {
        layout = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("layout")}, {QStringLiteral("path"), path}});
        if (!layout.value(QStringLiteral("found")).toBool())
            return false;
        // An empty list passes this loop, so a dialog without items counts as whole here; the
        // count of texts at the end catches it.
        for (const QJsonValue &v : layout.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = v.toObject();
            // An item inside one of the scroll areas named in `mayScroll` may be cut off. With the
            // default empty list no item is excused, as even an empty "scrolledBy" isn't in it.
            if (!mayScroll.contains(item.value(QStringLiteral("scrolledBy")).toString())
                && !(item.value(QStringLiteral("whole")).toBool() && item.value(QStringLiteral("fits")).toBool()))
                return false;
        }
        return true;
    };
    const QDeadlineTimer deadline(kHangMs);
    while (!whole() && m_app->isRunning() && !deadline.hasExpired())
        QTest::qWait(50);
    // Keeps the last part of the path without its dots, so ".PlaylistCreateDialog" is saved as
    // PlaylistCreateDialog.
    shot(path.section(QLatin1Char('/'), -1).remove(QLatin1Char('.')));
    QVERIFY2(layout.value(QStringLiteral("found")).toBool(), qPrintable(path + QStringLiteral(" is not shown")));
    const QRect dialog = rectOf(layout.value(QStringLiteral("rect")));
    const QRect window = rectOf(layout.value(QStringLiteral("window")));
    QVERIFY2(window.contains(dialog), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 is not on the main window")
                                                     .arg(path).arg(dialog.x()).arg(dialog.y()).arg(dialog.width())
                                                     .arg(dialog.height())));
    QVERIFY2(!layout.value(QStringLiteral("scrolls")).toBool() || !mayScroll.isEmpty(),
             qPrintable(path + QStringLiteral(" scrolls in a window tall enough for it")));
    int texts = 0;
    for (const QJsonValue &v : layout.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        // Names the item in a failure message by class, object name and text, in the form
        // QLabel#title "Hip hop".
        const QString what = item.value(QStringLiteral("class")).toString() + QLatin1Char('#')
                             + item.value(QStringLiteral("name")).toString() + QStringLiteral(" \"")
                             + item.value(QStringLiteral("text")).toString() + QLatin1Char('"');
        if (mayScroll.contains(item.value(QStringLiteral("scrolledBy")).toString()))
            continue;
        QVERIFY2(item.value(QStringLiteral("whole")).toBool(), qPrintable(what + QStringLiteral(" is cut by the dialog")));
        QVERIFY2(item.value(QStringLiteral("fits")).toBool(), qPrintable(what + QStringLiteral(" does not fit its text")));
        QVERIFY2(dialog.contains(rectOf(item.value(QStringLiteral("rect")))), qPrintable(what + QStringLiteral(" lies outside the dialog")));
        // Counts only items with a text that were not skipped above. At least two are required, so
        // a dialog that reports nothing, or only fields and swatches, can't pass for having
        // nothing wrong.
        texts += item.value(QStringLiteral("text")).toString().isEmpty() ? 0 : 1;
    }
    QVERIFY2(texts >= 2, qPrintable(path + QStringLiteral(" shows no title and action")));
}

void LibraryDialogsRoadTest::openNewPlaylist()
{
    QVERIFY(clickUntil(QStringLiteral("libraryPage/newPlaylist"),
                       [this] { return m_app->isShown(QStringLiteral(".PlaylistCreateDialog")); }));
}

// The sync indicator's panel, its download settings entry, then the grown-up check.
void LibraryDialogsRoadTest::openDownloadSheet()
{
    const QString entry = QStringLiteral("syncStatusPanel/downloadSettings");
    const QString gate = QStringLiteral("parentalGate/gateQuestion");
    // The entry as a person sees it: wholly inside the panel, and where it was
    // a moment ago; empty while the panel is shut or the entry cut.
    const auto seenEntry = [&] {
        const QJsonObject layout =
            m_app->ask({{QStringLiteral("cmd"), QStringLiteral("layout")}, {QStringLiteral("path"), QStringLiteral(".AnchoredPanelSurface")}});
        // Looks the entry up in the whole panel's layout because that tells whether it is cut,
        // which isShown alone would not. With the panel shut there are no items and the empty
        // rectangle below is returned.
        for (const QJsonValue &v : layout.value(QStringLiteral("items")).toArray())
            if (const QJsonObject item = v.toObject(); item.value(QStringLiteral("name")) == QLatin1String("downloadSettings"))
                return item.value(QStringLiteral("whole")).toBool() ? rectOf(item.value(QStringLiteral("rect"))) : QRect();
        return QRect();
    };
    // The status lines above the entry follow the sync state: a click made just
    // as they change can miss the entry; the panel is then opened again.
    for (int tries = 0; tries < 5 && !m_app->isShown(gate); ++tries) {
        QVERIFY(clickUntil(QStringLiteral("libraryPage/syncIndicator"), [&] { return m_app->isShown(entry); }));
        QRect before, now = seenEntry();
        // Each round moves the last reading into `before` and takes a fresh one into `now`, so it
        // ends once two readings in a row agree: tops of 300, 318, 318 end it at the third. The
        // isEmpty test keeps two readings of a shut panel from counting as agreement.
        ROAD_WAIT((before = std::exchange(now, seenEntry())) == now && !now.isEmpty());
        shot(QStringLiteral("syncPanel"));
        // Either outcome ends the click: the question appeared, or the panel closed without it. In
        // the second case the loop opens the panel again.
        QVERIFY(clickUntil(entry, [&] { return m_app->isShown(gate) || !m_app->isShown(entry); }));
    }
    expectWholeDialog(QStringLiteral("parentalGate"));
    if (QTest::currentTestFailed())
        return;
    // Takes the two numbers out of whatever words surround them, so the same code answers in both
    // languages. From "7 + 5" it captures 7 and 5, and 12 is typed below.
    const QRegularExpressionMatch terms =
        QRegularExpression(QStringLiteral("(\\d+)\\s*\\+\\s*(\\d+)")).match(m_app->text(QStringLiteral("parentalGate/gateQuestion")));
    QVERIFY(terms.hasMatch());
    QVERIFY(m_app->click(QStringLiteral("parentalGate/gateAnswer")));
    // Key presses go to whatever has the focus, so typing waits until the field has it.
    ROAD_WAIT(m_app->widget(QStringLiteral("parentalGate/gateAnswer")).value(QStringLiteral("focused")).toBool());
    const QString answer = QString::number(terms.captured(1).toInt() + terms.captured(2).toInt());
    QVERIFY(m_app->type(answer));
    // Waits until the whole answer has arrived; confirming earlier could submit only its first
    // digit.
    ROAD_WAIT(m_app->text(QStringLiteral("parentalGate/gateAnswer")) == answer);
    QVERIFY(clickUntil(QStringLiteral("parentalGate/gateConfirm"),
                       [this] { return m_app->isShown(QStringLiteral("downloadSettingsSheet")); }));
}

void LibraryDialogsRoadTest::initTestCase()
{
    // The set-up order matters: the home and output folder come before anything that writes, and
    // the X server before the connection, window manager and xdotool that all need it. A failure
    // here stops the run before the first step.
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("library-dialogs-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server");
    m_windowManager = std::make_unique<WindowManager>();
    QVERIFY2(m_windowManager->start(), qPrintable(m_windowManager->errorText()));
    const QDeadlineTimer deadline(kHangMs);
    // A started process is not yet a working window manager. The program must not open its window
    // until one has announced itself, or placement and focus would not be those a family gets.
    while (!m_display->hasWindowManager() && !deadline.hasExpired())
        QTest::qWait(50);
    QVERIFY2(m_display->hasWindowManager(), "the window manager did not announce itself");
    // Tries the tool once without side effects, so a broken set-up is reported here and not as a
    // lost click much later.
    QVERIFY2(runXdotool({QStringLiteral("getmouselocation")}), "xdotool cannot reach the X server");
}

void LibraryDialogsRoadTest::cleanupTestCase()
{
    // The program is null if its launch failed. Otherwise its last picture is taken first, then it
    // is released while its window manager and home still exist.
    if (m_app)
        shot(QStringLiteral("last"));
    m_app.reset();
    m_windowManager.reset();
}

void LibraryDialogsRoadTest::init()
{
    // QSKIP in init skips the step about to run, so one failure is reported once and not again by
    // each step that depended on it.
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void LibraryDialogsRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

// Lays the ground for the other steps: a signed-in family, a chosen profile, the first help closed
// and editing unlocked. The program is left running on the library page.
void LibraryDialogsRoadTest::signingUpReachesTheLibrary()
{
    m_app = launch(m_language);
    QVERIFY(m_app);
    // The returned text is empty on success and otherwise says which part of signing up failed.
    const RoadStep signUp = signUpNewFamily(*m_app, kEmail, kPassword);
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;
    unlockEditing(QStringLiteral("libraryPage"));
}

void LibraryDialogsRoadTest::libraryDialogsShowTheirWholeContent()
{
    openNewPlaylist();
    if (QTest::currentTestFailed())
        return;
    expectWholeDialog(QStringLiteral(".PlaylistCreateDialog"));
    if (QTest::currentTestFailed())
        return;
    // The name field has the focus: typing names the playlist.
    const QJsonObject layout = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("layout")}, {QStringLiteral("path"), QStringLiteral(".PlaylistCreateDialog")}});
    QCOMPARE(layout.value(QStringLiteral("focusClass")).toString(), QStringLiteral("QLineEdit"));
    int swatches = 0;
    // expectWholeDialog judges only the items it is told about, so a swatch that is missing
    // altogether would go unnoticed there. Counting them closes that gap.
    for (const QJsonValue &v : layout.value(QStringLiteral("items")).toArray())
        swatches += v.toObject().value(QStringLiteral("class")).toString() == QLatin1String("ColorSwatch") ? 1 : 0;
    QCOMPARE(swatches, 8);
    QVERIFY(m_app->type(QStringLiteral("Hip hop")));
    QVERIFY(m_app->key(QStringLiteral("Return")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral(".PlaylistCreateDialog")));
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/pl-*/name")) == QLatin1String("Hip hop"));

    openDownloadSheet();
    if (QTest::currentTestFailed())
        return;
    expectWholeDialog(QStringLiteral("downloadSettingsSheet"));
    if (QTest::currentTestFailed())
        return;
    // Checked before the policy is changed; otherwise the lines' absence afterwards would prove
    // nothing.
    QVERIFY(m_app->isShown(QStringLiteral("downloadSettingsSheet/quality-auto")));
    // Only when watched: the quality lines go, the rest still whole.
    QVERIFY(clickUntil(QStringLiteral("downloadSettingsSheet/policy-onDemand"),
                       [this] { return !m_app->isShown(QStringLiteral("downloadSettingsSheet/quality-auto")); }));
    expectWholeDialog(QStringLiteral("downloadSettingsSheet"));
    if (QTest::currentTestFailed())
        return;
    // Puts the policy back to one that shows the quality lines, so the sheet is also proved to
    // grow back.
    QVERIFY(clickUntil(QStringLiteral("downloadSettingsSheet/policy-unmeteredOnly"),
                       [this] { return m_app->isShown(QStringLiteral("downloadSettingsSheet/quality-auto")); }));
    QVERIFY(clickUntil(QStringLiteral("downloadSettingsSheet/close"),
                       [this] { return !m_app->isShown(QStringLiteral("downloadSettingsSheet")); }));
}

void LibraryDialogsRoadTest::aFailedImportKeepsTheDownloadAndSaysWhy()
{
    QFile clip(TestClips::twoSeconds());
    QVERIFY(clip.open(QIODevice::ReadOnly));
    VideoSiteStub host;
    host.paths.insert("/clip.mp4", StubAnswer{200, clip.readAll()});
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("url"), host.url().toString() + QStringLiteral("/clip.mp4"));
    QUrl link(QStringLiteral("palvo://import"));
    link.setQuery(query);
    // While m_app holds this home, the second process only passes the link on and ends. The sheet
    // is then expected in the first program, not in this one.
    std::unique_ptr<RunningApp> second = launch(m_language, {link.toString(QUrl::FullyEncoded)});
    QVERIFY(second);
    QVERIFY2(second->process().waitForFinished(kHangMs), "the second launch did not end");
    const QString sheet = QStringLiteral("shareChoiceSheet");
    ROAD_WAIT(m_app->isShown(sheet));

    // The download waits in the inbox; a plain file where the media folder goes
    // makes every copy fail, even for root.
    QString inbox;
    // Searches the home instead of assuming where the inbox lies. QDir::Hidden is needed to
    // descend into folders such as .local.
    for (QDirIterator it(m_home.path(), {QStringLiteral("share_inbox")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
         it.hasNext();)
        inbox = it.next();
    QVERIFY2(!inbox.isEmpty(), "no share inbox after the download");
    // Each run downloads into a folder of its own inside the inbox.
    const auto filesIn = [](const QString &folder) {
        QStringList out;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            out << it.next();
        return out;
    };
    // The list from before the failure, compared again afterwards to prove that the download was
    // neither deleted, moved nor doubled.
    const QStringList downloaded = filesIn(inbox);
    QCOMPARE(downloaded.size(), 1);
    const QString media = QDir(inbox).filePath(QStringLiteral("../media"));
    // Any real folder has to go first, since a file can't be created under the name of an existing
    // directory. If it stayed, opening the blocker would fail.
    QDir(media).removeRecursively();
    QFile blocker(media);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Fixed English words, here and in the messages below, so this step depends on running before
    // the switch to Japanese.
    QCOMPARE(m_app->text(sheet + QStringLiteral("/.QLabel")), QStringLiteral("Where should it go?"));
    QVERIFY(m_app->click(sheet + QStringLiteral("/shareChoice-0")));
    ROAD_WAIT(!m_app->text(QStringLiteral("libraryPage/shareSheetMessage")).isEmpty());
    const QString message = m_app->text(QStringLiteral("libraryPage/shareSheetMessage"));
    shot(QStringLiteral("import-failed"));
    // The family's words; the path and the system's text stay in the log.
    QCOMPARE(message, QStringLiteral("It couldn't be saved. Please try again."));
    QCOMPARE(filesIn(inbox), downloaded);
    QVERIFY(!m_app->isShown(sheet)); // not offered again while the library stays shown

    // The obstacle gone and the library opened again: the download is offered and filed.
    QVERIFY(QFile::remove(media));
    // The playlist is opened only to leave the library, because the sheet comes back when the
    // library is opened again. The route gains the playlist's number, as in /library/1.
    QVERIFY(clickUntil(QStringLiteral("libraryPage/header-1"), [this] {
        return QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_app->route()).hasMatch();
    }));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage")));
    // The help belongs to the first visit of this page and may not be there, so it is looked for
    // once and not waited for.
    if (m_app->isShown(QStringLiteral("helpModal/helpButton"))) {
        dismissFirstOpenHelp();
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(clickUntil(QStringLiteral("playlistPage/back"), [this] { return m_app->route() == QLatin1String("/library"); }));
    ROAD_WAIT(m_app->isShown(sheet));
    QVERIFY(m_app->click(sheet + QStringLiteral("/shareChoice-0")));
    // Waits for this exact text, as the failure message from the first attempt may still be
    // standing.
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/shareSheetMessage")) == QLatin1String("Added 1"));
    shot(QStringLiteral("import-added"));
    // The inbox is emptied separately from the message, so this too is waited for.
    ROAD_WAIT(filesIn(inbox).isEmpty());
}

// One link handed over twice while its origin is slow: both imports run at once, each in a
// folder of its own, and the library keeps one video, byte for byte the origin's.
void LibraryDialogsRoadTest::theSameLinkTwiceGivesOneWholeVideo()
{
    // Not the clip the previous step filed: that one is already in the library, and the first
    // import here must count as new.
    QFile clip(TestClips::short1500ms());
    QVERIFY(clip.open(QIODevice::ReadOnly));
    const QByteArray source = clip.readAll();
    VideoSiteStub host;
    // The origin sends half of the clip and then holds back until sendMore, so a 100,000-byte clip
    // stops at 50,000. This keeps the first download unfinished while the second one starts.
    host.paths.insert("/dance.mp4", StubAnswer{200, source, false, false, int(source.size() / 2), -1,
                                               {{"Content-Type", "video/mp4"}}});
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("url"), host.url().toString() + QStringLiteral("/dance.mp4"));
    QUrl link(QStringLiteral("palvo://import"));
    link.setQuery(query);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<RunningApp> handOver = launch(m_language, {link.toString(QUrl::FullyEncoded)});
        QVERIFY(handOver);
        QVERIFY2(handOver->process().waitForFinished(kHangMs), "a hand-over did not end");
    }
    // The folder name is matched between slashes, so "media" finds files at any depth below a
    // folder of exactly that name, but not below one called "media2".
    const auto filesUnder = [this](const QString &folderName, const QString &pattern) {
        QStringList out;
        for (QDirIterator it(m_home.path(), {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            if (file.contains(QLatin1Char('/') + folderName + QLatin1Char('/')))
                out << file;
        }
        return out;
    };
    // Both downloads under way, with their first bytes on disk, before the origin goes on.
    ROAD_WAIT(filesUnder(QStringLiteral("share_inbox"), QStringLiteral("*.part")).size() == 2);
    // Released only now that two partial files exist. Any earlier and the first download could
    // finish before the second began, and the two would never overlap.
    host.sendMore(source.size());
    const auto copies = [&] {
        int whole = 0;
        for (const QString &file : filesUnder(QStringLiteral("media"), QStringLiteral("*"))) {
            QFile f(file);
            // Compares the size first, so files of another length are not read. The bytes must
            // then match exactly, which leaves out a cut or mixed-up copy and the earlier step's
            // video.
            whole += f.size() == source.size() && f.open(QIODevice::ReadOnly) && f.readAll() == source;
        }
        return whole;
    };
    // Each download is offered in turn; the second is the first one's duplicate.
    const QString sheet = QStringLiteral("shareChoiceSheet");
    const auto message = [this] { return m_app->text(QStringLiteral("libraryPage/shareSheetMessage")); };
    // Starts as the message still standing from the previous step, so that old text isn't taken
    // for an answer to the first offer.
    QString said = message();
    const QDeadlineTimer deadline(kHangMs);
    // Goes on until a copy is filed and the inbox is empty; neither alone is enough, as one
    // download may be filed while the other still waits. If the time runs out, the checks after
    // the loop fail.
    while (m_app->isRunning() && !deadline.hasExpired()
           && (copies() == 0 || !filesUnder(QStringLiteral("share_inbox"), QStringLiteral("*")).isEmpty())) {
        if (m_app->isShown(sheet)) {
            // Both signs are needed. If the old message was "Added 1", the first import may say
            // "Added 1" again, and only the count going from 0 to 1 shows it; the duplicate leaves
            // the count at 1 and shows only as a new message.
            const int before = copies();
            QVERIFY(m_app->click(sheet + QStringLiteral("/shareChoice-0")));
            // The next offer may follow at once: the answer is a new copy or a new message.
            ROAD_WAIT(copies() != before || (!message().isEmpty() && message() != said));
            said = message();
        }
        QTest::qWait(50);
    }
    QCOMPARE(copies(), 1);
    QVERIFY(filesUnder(QStringLiteral("share_inbox"), QStringLiteral("*")).isEmpty());
    // Offered one by one or both in one sheet: the second copy is a duplicate either way.
    QVERIFY2(said.startsWith(QStringLiteral("Already added: ")) || said.startsWith(QStringLiteral("Added 1 (skipped duplicates: ")),
             qPrintable(said));
    shot(QStringLiteral("import-twice"));
}

void LibraryDialogsRoadTest::playlistDialogsShowTheirWholeContent()
{
    QVERIFY(clickUntil(QStringLiteral("libraryPage/header-1"), [this] {
        return QRegularExpression(QStringLiteral("^/library/\\d+$")).match(m_app->route()).hasMatch();
    }));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-*")));
    // Turns the wildcard into the name of one real row, so that every later step speaks of the
    // same video.
    const QString row = QStringLiteral("playlistPage/") + m_app->widget(QStringLiteral("playlistPage/video-*")).value(QStringLiteral("name")).toString();

    QVERIFY(clickUntil(row + QStringLiteral("/rename"), [this] { return m_app->isShown(QStringLiteral("renameDialog")); }));
    expectWholeDialog(QStringLiteral("renameDialog"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(clickUntil(QStringLiteral("renameDialog/cancel"), [this] { return !m_app->isShown(QStringLiteral("renameDialog")); }));

    // A long title wraps onto the field's second line and stays inside the
    // dialog; Enter stores it as one line.
    const QString title = QStringLiteral("Hip hop basics for the whole family, slowly first");
    QVERIFY(clickUntil(row + QStringLiteral("/rename"), [this] { return m_app->isShown(QStringLiteral("renameDialog/field")); }));
    ROAD_WAIT(m_app->widget(QStringLiteral("renameDialog/field")).value(QStringLiteral("focused")).toBool());
    // Selects the present title so that typing replaces it instead of adding to it.
    QVERIFY(m_app->key(QStringLiteral("ctrl+a")));
    QVERIFY(m_app->type(title));
    ROAD_WAIT(m_app->text(QStringLiteral("renameDialog/field")) == title);
    // Shows that the 49 characters really wrapped; on one line, the layout check that follows
    // would not cover the taller field.
    QCOMPARE(m_app->widget(QStringLiteral("renameDialog/field")).value(QStringLiteral("lines")).toInt(), 2);
    expectWholeDialog(QStringLiteral("renameDialog"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_app->key(QStringLiteral("Return")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral("renameDialog")));
    ROAD_WAIT(m_app->text(row + QStringLiteral("/title")) == title);

    QVERIFY(clickUntil(QStringLiteral("playlistPage/add"), [this] { return m_app->isShown(QStringLiteral("addMenu/youtube")); }));
    QVERIFY(m_app->click(QStringLiteral("addMenu/youtube")));
    ROAD_WAIT(m_app->isShown(QStringLiteral(".YoutubeAddDialog")));
    expectWholeDialog(QStringLiteral(".YoutubeAddDialog"));
    if (QTest::currentTestFailed())
        return;
    const QJsonObject layout = m_app->ask({{QStringLiteral("cmd"), QStringLiteral("layout")}, {QStringLiteral("path"), QStringLiteral(".YoutubeAddDialog")}});
    QCOMPARE(layout.value(QStringLiteral("focusClass")).toString(), QStringLiteral("QLineEdit"));
    // Leaves the dialog without adding anything.
    QVERIFY(m_app->key(QStringLiteral("Escape")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral(".YoutubeAddDialog")));
    QVERIFY(clickUntil(QStringLiteral("playlistPage/back"), [this] { return m_app->route() == QLatin1String("/library"); }));
}

void LibraryDialogsRoadTest::inJapaneseTheDialogsShowTheirWholeContent()
{
    // Asks the window to close, as its close button would, so the program ends by itself and can
    // store its state. It must be gone before the next launch, which would otherwise be a second
    // process beside a running one, like the hand-overs above.
    QVERIFY(m_display->sendCloseRequest(m_app->windowId()));
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    m_language = QStringLiteral("ja");
    // The old RunningApp is released only when this assignment completes, after the new program
    // has started.
    m_app = launch(m_language);
    QVERIFY(m_app);
    // Which page comes first depends on whether the profile choice survived the restart, so either
    // one is accepted and the profile is clicked only if needed.
    ROAD_WAIT(m_app->isShown(QStringLiteral("profileSelectorPage/profile-*")) || m_app->route() == QLatin1String("/library"));
    if (m_app->route() != QLatin1String("/library")) {
        QVERIFY(m_app->click(QStringLiteral("profileSelectorPage/profile-*")));
        ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    }
    // The edit lock stays as the family left it: open.
    openNewPlaylist();
    if (QTest::currentTestFailed())
        return;
    // Only geometry is judged from here on, never wording, so the same helpers serve the Japanese
    // texts with their different lengths and line heights.
    expectWholeDialog(QStringLiteral(".PlaylistCreateDialog"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_app->key(QStringLiteral("Escape")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral(".PlaylistCreateDialog")));
    openDownloadSheet();
    if (QTest::currentTestFailed())
        return;
    expectWholeDialog(QStringLiteral("downloadSettingsSheet"));
}

// The test runs without a GUI application object of its own. One would connect to a display as
// soon as it was created, before initTestCase has started the private X server.
QTEST_GUILESS_MAIN(LibraryDialogsRoadTest)
#include "tst_library_dialogs_road.moc"
