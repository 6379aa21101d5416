// Dialogs as a family meets them in the real program under a window manager,
// against the real local service: the window closes with any dialog open, a
// settings dialog takes typing at once, a copied link with blanks around it
// opens its page, and the small notices read as they should, in English and German.
#include "road_driver.h"

#include "l10n/app_localizations.h"
#include "service_fixture.h"
#include "test_clips.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The condition is polled every 50 ms until it holds, the program ends or kHangMs runs out. It is
// variadic so that it may contain commas, and its source text goes into the failure message beside
// the current route. A failing QVERIFY2 returns only from the function the macro stands in, so
// whoever calls a helper built on it must look at QTest::currentTestFailed() before going on.
#define ROAD_WAIT(...)                                                                                          \
    do {                                                                                                         \
        const QDeadlineTimer roadDeadline(kHangMs);                                                              \
        bool roadMet = false;                                                                                    \
        while (!(roadMet = bool(__VA_ARGS__)) && m_app->isRunning() && !roadDeadline.hasExpired())               \
            QTest::qWait(50);                                                                                    \
        QVERIFY2(m_app->isRunning(), "the program ended or stopped answering; see its output in the road's folder"); \
        QVERIFY2(roadMet, qPrintable(QStringLiteral(#__VA_ARGS__ "; route ") + m_app->route()));                 \
    } while (false)

// The condition is handed to clickUntil as a lambda, so the step counts as done only once the
// click has shown its effect. The path is expanded twice, for the click and for the message, so it
// must be an expression without side effects. Like ROAD_WAIT it leaves only the current function
// on failure.
#define ROAD_CLICK(path, ...)                                                                                   \
    QVERIFY2(m_app->clickUntil(path, [&] { return bool(__VA_ARGS__); }, kHangMs),                               \
             qPrintable(QStringLiteral("clicking ") + path + QStringLiteral(" did not lead to " #__VA_ARGS__ "; route ") \
                        + m_app->route()))

namespace {
// Only catches hangs: every wait ends as soon as the program shows the awaited state.
constexpr int kHangMs = 60000;
const QString kEmail = QStringLiteral("dialogs-family@example.org");
const QString kPassword = QStringLiteral("dance2gether");
// enterPin() turns each character into the name of a keypad key, so this may hold digits only.
const QString kPin = QStringLiteral("1357");
// unlockEditing() reads the lock's state from this widget's tooltip and clicks the same widget to
// change it.
const QString kLockWell = QStringLiteral("libraryPage/wideActions/.EditLockToggleButton/.IconWell");

// Takes the text as a pointer to a member function, so one helper can fetch any parameterless
// string in the language given. Comparing the program with its own catalogue keeps the
// expectations right when a wording changes.
QString catalogue(const QString &language, QString (AppLocalizations::*text)() const)
{
    return (*lookupAppLocalizations(AppLocaleTag::parse(language)).*text)();
}
} // namespace

// The tests are one continuous road, not independent cases: Qt Test runs the slots in the order
// they are declared, and each starts from what the one before left behind. The account, the clip,
// the rest seconds and the PIN live on in the shared home folder across restarts, so moving,
// removing or running a single slot alone changes what the later ones find.
class DialogsRoadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void aNewFamilyAddsAClip();
    void aLinkWithBlanksAroundItOpensTheSharePage();
    void closingWithTheStatusDialogOpenEnds();
    void aSettingsDialogTakesTypingAtOnce();
    void thePinNoticeIsTheSmallToast();
    void closingWithAConfirmationOpenEnds();
    void inGermanTheNoticesReadAsTheyShould();
    void closingWithAMenuOpenEnds();

private:
    void launch();
    void shot(const QString &name);
    void closeAndSeeItEnd();
    void dismissFirstOpenHelp();
    // The lock in the library's header, when it is locked: opens at once without a
// PIN, asks for it with one.
    void unlockEditing();
    void enterPin();
    void openSettings();
    void openTheStatusDialog();

    // The members from here to m_app are declared in the order they are built, and C++ destroys
    // them in reverse, so the program goes before the service, the window manager and the display
    // it depends on.
    std::unique_ptr<PrivateDisplay> m_server;
    std::unique_ptr<DisplayConnection> m_display;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<ServiceFixture> m_service;
    std::unique_ptr<RunningApp> m_app;
    // Every launch uses this same home, which is why a restart comes up at the profile selector
    // and needs no second sign-up. It is declared after m_app and would be destroyed before it, so
    // cleanupTestCase() resets m_app first.
    QTemporaryDir m_home;
    QString m_shots;
    QString m_log;
    QString m_mediaRegistry;
    // Decides the language of the next launch, the expected texts from catalogue() and the
    // screenshot names. Changing it while the program runs would make the expectations disagree
    // with what is on screen.
    QString m_language = QStringLiteral("en");
    // Mirrors whether the program has a PIN at the moment, and must be changed together with it:
    // unlockEditing() relies on it to know whether the keypad will appear.
    bool m_pinSet = false;
    int m_shotIndex = 0;
    bool m_broken = false;
};

// Replaces the previous RunningApp, so a test that calls this expects the earlier program to have
// been closed. The settings are read from the members at this moment; a changed m_language takes
// effect only here.
void DialogsRoadTest::launch()
{
    const QProcessEnvironment env = roadEnvironment(m_home.path(), m_service->baseUrl().toString(), m_mediaRegistry, m_language);
    m_app = std::make_unique<RunningApp>(env, m_home.path() + QStringLiteral("/run/hook"), m_log);
    QVERIFY(m_app->start());
}

void DialogsRoadTest::shot(const QString &name)
{
    // The counter is padded to two digits so that the files sort in the order they were taken: the
    // first one is 01-en-card-count.png.
    const QString file = QDir(m_shots).filePath(
        QStringLiteral("%1-%2-%3.png").arg(++m_shotIndex, 2, 10, QLatin1Char('0')).arg(m_language, name));
    // A missing picture is only a warning, because cleanup() also comes here after a failure, when
    // there may be no program left to grab from.
    if (!m_app || !m_app->grab(file))
        qWarning("could not save the screenshot %s", qPrintable(file));
}

// Sends the close request to the window from outside, as a window manager's close button would,
// rather than asking the program to quit. The three checks tell a hang, a crash and an ordinary
// exit with an error code apart.
void DialogsRoadTest::closeAndSeeItEnd()
{
    QVERIFY(m_display->sendCloseRequest(m_app->windowId()));
    QVERIFY2(m_app->process().waitForFinished(kHangMs), "the program did not end after its window was closed");
    QCOMPARE(m_app->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->process().exitCode(), 0);
}

void DialogsRoadTest::dismissFirstOpenHelp()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("helpModal/helpButton")));
    ROAD_CLICK(QStringLiteral("helpModal/helpButton"), !m_app->isShown(QStringLiteral("helpModal")));
}

void DialogsRoadTest::unlockEditing()
{
    ROAD_WAIT(m_app->isShown(kLockWell));
    // The tooltip in the current language is the only sign of the lock's state used here. Any
    // other text counts as unlocked, and then there is nothing to click: another click could lock
    // it again.
    const QString locked = catalogue(m_language, &AppLocalizations::mx6);
    const auto tip = [this] { return m_app->widget(kLockWell).value(QStringLiteral("toolTip")).toString(); };
    if (tip() != locked)
        return;
    if (m_pinSet) {
        ROAD_CLICK(kLockWell, m_app->isShown(QStringLiteral("pinKeypad")));
        enterPin();
    } else {
        ROAD_CLICK(kLockWell, tip() != locked);
    }
    ROAD_WAIT(tip() != locked);
}

void DialogsRoadTest::enterPin()
{
    ROAD_WAIT(m_app->isShown(QStringLiteral("pinKeypad/pinKey0")));
    // Entering a digit changes neither the route nor a widget this test reads, so the program's
    // count of input releases serves as proof that the click arrived.
    const auto releases = [this] {
        return m_app->ask({{QStringLiteral("cmd"), QStringLiteral("input")}}).value(QStringLiteral("releases")).toInt();
    };
    for (const QChar digit : kPin) {
        // The count is taken anew for each digit, so an earlier release cannot pass for this one.
        // The proof also works for the last digit, after which the keypad closes without a
        // confirming key.
        const int before = releases();
        ROAD_CLICK(QStringLiteral("pinKeypad/pinKey") + digit, releases() > before);
    }
    ROAD_WAIT(!m_app->isShown(QStringLiteral("pinKeypad")));
}

// Must start on the library page. Editing is unlocked first, then the way leads through the
// account badge and its panel to the settings.
void DialogsRoadTest::openSettings()
{
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    unlockEditing();
    if (QTest::currentTestFailed())
        return;
    ROAD_CLICK(QStringLiteral("libraryPage/wideActions/.AccountBadge"), m_app->isShown(QStringLiteral("accountPanelSettings")));
    ROAD_CLICK(QStringLiteral("accountPanelSettings"), m_app->route() == QLatin1String("/settings"));
    ROAD_WAIT(m_app->isShown(QStringLiteral("settingsPage/kidModeSwitch")));
}

// The clip's row has a sync line while nothing reaches the cloud; a tap on it
// opens the video's sync status dialog.
void DialogsRoadTest::openTheStatusDialog()
{
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    ROAD_CLICK(QStringLiteral("libraryPage/header-1"), m_app->route().startsWith(QLatin1String("/library/")));
    ROAD_WAIT(m_app->isShown(QStringLiteral("playlistPage/video-*/syncLine")));
    ROAD_CLICK(QStringLiteral("playlistPage/video-*/syncLine"), m_app->isShown(QStringLiteral("videoSyncStatus/closeButton")));
}

void DialogsRoadTest::initTestCase()
{
    QVERIFY(m_home.isValid() && prepareHome(m_home.path()));
    m_shots = roadOutputFolder(QStringLiteral("dialogs-road"));
    QVERIFY(!m_shots.isEmpty());
    m_log = QDir(m_shots).filePath(QStringLiteral("palvo.log"));
    qInfo("screenshots and the program's output: %s", qPrintable(m_shots));
    m_service = std::make_unique<ServiceFixture>();
    QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
    // Nothing reaches the cloud on this road, so the clip keeps its sync line.
    for (const QString &path : {QStringLiteral("/api/sync/version"), QStringLiteral("/api/sync/snapshot"),
                                QStringLiteral("/api/sync/changes")})
        m_service->injectFault(path, {{QStringLiteral("status"), 503}, {QStringLiteral("count"), 0}});
    m_mediaRegistry = prepareMediaRegistry();
    m_server = std::make_unique<PrivateDisplay>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    // The connection needs a running X server, and the window manager needs one too, so the
    // private display comes first and is checked before either.
    m_display = std::make_unique<DisplayConnection>();
    QVERIFY2(m_display->isOpen(), "the road needs an X server (DISPLAY)");
    m_windowManager = std::make_unique<WindowManager>();
    QVERIFY2(m_windowManager->start(), qPrintable(m_windowManager->errorText()));
    // A successful start() does not yet mean the window manager has taken charge of the display,
    // so its announcement is awaited here, before any test opens a window.
    const QDeadlineTimer deadline(kHangMs);
    while (!m_display->hasWindowManager() && !deadline.hasExpired())
        QTest::qWait(50);
    QVERIFY2(m_display->hasWindowManager(), "the window manager did not announce itself");
}

void DialogsRoadTest::cleanupTestCase()
{
    if (m_app && m_app->isRunning())
        shot(QStringLiteral("last"));
    // The program goes first, while the window manager, the display and its home folder all still
    // exist.
    m_app.reset();
    m_windowManager.reset();
}

void DialogsRoadTest::init()
{
    // With the road broken, later steps would fail only for lack of the earlier ones' results, so
    // they are skipped and the first failure stands out.
    if (m_broken)
        QSKIP("an earlier step of the road failed");
}

void DialogsRoadTest::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shot(QStringLiteral("failed"));
    }
}

void DialogsRoadTest::aNewFamilyAddsAClip()
{
    launch();
    // A RoadStep is empty on success and otherwise holds the text of what went wrong; the parental
    // gate further down is handled the same way.
    const RoadStep signUp = signUpNewFamily(*m_app, kEmail, kPassword);
    QVERIFY2(signUp.isEmpty(), qPrintable(signUp));
    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;
    // Adding needs the editing lock open. No PIN exists yet, so here a single click on the lock is
    // enough.
    unlockEditing();
    if (QTest::currentTestFailed())
        return;
    ROAD_CLICK(QStringLiteral("libraryPage/header-1"), m_app->route().startsWith(QLatin1String("/library/")));
    dismissFirstOpenHelp();
    if (QTest::currentTestFailed())
        return;
    // The answer has to be in place before the menu entry is clicked, since that click is what
    // brings up the file dialog.
    m_app->answerFileDialogWith({TestClips::quadrants()});
    ROAD_CLICK(QStringLiteral("playlistPage/add"), m_app->isShown(QStringLiteral("addMenu/file")));
    ROAD_CLICK(QStringLiteral("addMenu/file"), m_app->isShown(QStringLiteral("playlistPage/video-*/title")));
    ROAD_CLICK(QStringLiteral("playlistPage/back"), m_app->route() == QLatin1String("/library"));
    // The card counts its one video in the singular.
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/header-1/count")) == QLatin1String("1 video"));
    QTest::qWait(1500); // only for the picture: the cards fade in
    shot(QStringLiteral("card-count"));
}

// Copied from a message, a link often brings a blank or a line break along.
void DialogsRoadTest::aLinkWithBlanksAroundItOpensTheSharePage()
{
    ROAD_WAIT(m_app->route() == QLatin1String("/library"));
    const QProcessEnvironment env = roadEnvironment(m_home.path(), m_service->baseUrl().toString(), m_mediaRegistry, m_language);
    // The second process shares the home of the running one but gets a hook path of its own, so
    // that the test can drive the two separately. It should pass its link on and end with code 0,
    // while the first program, still m_app, changes its page.
    RunningApp second(env, m_home.path() + QStringLiteral("/run/hook-second"), m_log);
    QVERIFY(second.start({QStringLiteral("  palvo://join/blank12345 \n")}));
    QVERIFY2(second.process().waitForFinished(kHangMs), "the second launch did not hand its link over");
    QCOMPARE(second.process().exitCode(), 0);
    ROAD_WAIT(m_app->route().startsWith(QLatin1String("/share/receive")));
    // Looks for the bare token, without the two blanks in front or the blank and line break behind
    // that the link was started with.
    QVERIFY2(m_app->route().contains(QLatin1String("token=blank12345")), qPrintable(m_app->route()));
    ROAD_WAIT(m_app->isShown(QStringLiteral("shareReceiverPage/back")));
    shot(QStringLiteral("share-page-from-a-link-with-blanks"));
    ROAD_CLICK(QStringLiteral("shareReceiverPage/back"), m_app->route() == QLatin1String("/library"));
}

void DialogsRoadTest::closingWithTheStatusDialogOpenEnds()
{
    openTheStatusDialog();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_app->text(QStringLiteral("videoSyncStatus/playsLine")), catalogue(m_language, &AppLocalizations::gx10));
    shot(QStringLiteral("status-dialog"));
    closeAndSeeItEnd();
}

void DialogsRoadTest::aSettingsDialogTakesTypingAtOnce()
{
    launch();
    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    openSettings();
    if (QTest::currentTestFailed())
        return;
    const QString row = QStringLiteral("settingsPage/restSecondsRow");
    QVERIFY(m_app->scrollTo(row));
    ROAD_WAIT(m_app->isShown(row));
    // Kept to prove the change at the end: the row must differ from this and also contain a 5.
    // Either check alone could pass on a value that was never saved.
    const QString before = m_app->text(row);
    ROAD_CLICK(row, m_app->isShown(QStringLiteral("settingsEditDialog")));
    // No click into the field: the keys go there at once, and Enter confirms.
    QVERIFY(m_app->type(QStringLiteral("5")));
    // The field held 0 and the key was appended, hence 05. Had the dialog opened without the focus
    // in its field, the text would have stayed 0.
    ROAD_WAIT(m_app->text(QStringLiteral("settingsEditDialog/.QLineEdit")) == QLatin1String("05"));
    // The privacy section's rows stay on the page under the dialog.
    QVERIFY(m_app->isShown(QStringLiteral("settingsPage/privacyDeleteProfile")));
    QVERIFY(m_app->isShown(QStringLiteral("settingsPage/privacyDeleteAccount")));
    shot(QStringLiteral("settings-dialog-typed"));
    QVERIFY(m_app->key(QStringLiteral("Return")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral("settingsEditDialog")));
    ROAD_WAIT(m_app->text(row) != before && m_app->text(row).contains(QLatin1Char('5')));
}

void DialogsRoadTest::thePinNoticeIsTheSmallToast()
{
    const QString pinSwitch = QStringLiteral("settingsPage/pinSwitch");
    QVERIFY(m_app->scrollTo(pinSwitch));
    ROAD_CLICK(pinSwitch, m_app->isShown(QStringLiteral("parentalGate")));
    const RoadStep gate = answerParentalGate(*m_app);
    QVERIFY2(gate.isEmpty(), qPrintable(gate));
    enterPin();
    if (QTest::currentTestFailed())
        return;
    // Set as soon as the keypad has accepted the PIN, before the toast is checked, because from
    // now on unlocking asks for it.
    m_pinSet = true;
    ROAD_WAIT(m_app->isShown(QStringLiteral("pinToast")));
    // Both geometries are read before the screenshot is taken, so the comparison uses the toast as
    // it first appeared.
    const QJsonObject toast = m_app->widget(QStringLiteral("pinToast"));
    const QJsonObject root = m_app->widget(QStringLiteral("palvoRoot"));
    shot(QStringLiteral("pin-toast"));
    QCOMPARE(toast.value(QStringLiteral("text")).toString(), catalogue(m_language, &AppLocalizations::pinSaved));
    QCOMPARE(toast.value(QStringLiteral("w")).toInt(), 220);
    // 110 is half of the width of 220 just checked. In a window at x 0 and 1280 wide the middle is
    // 640, so the toast belongs at x 530; one pixel of leeway covers the rounding when an odd
    // width is halved.
    const int centre = toast.value(QStringLiteral("x")).toInt() + 110;
    const int middle = root.value(QStringLiteral("x")).toInt() + root.value(QStringLiteral("w")).toInt() / 2;
    QVERIFY2(qAbs(centre - middle) <= 1, qPrintable(QStringLiteral("toast centre %1, window middle %2").arg(centre).arg(middle)));
}

// A dialog of its own window (the confirmation of a deletion) over the page.
void DialogsRoadTest::closingWithAConfirmationOpenEnds()
{
    const QString row = QStringLiteral("settingsPage/privacyDeleteProfile");
    QVERIFY(m_app->scrollTo(row));
    ROAD_CLICK(row, m_app->isShown(QStringLiteral("parentalGate")));
    const RoadStep gate = answerParentalGate(*m_app);
    QVERIFY2(gate.isEmpty(), qPrintable(gate));
    ROAD_WAIT(m_app->isShown(QStringLiteral("confirmDialog/confirmYes")));
    // The row still being shown proves that the page stays visible beneath the confirmation. The
    // question is left unanswered, so the profile survives for the tests that follow.
    QVERIFY(m_app->isShown(row));
    shot(QStringLiteral("privacy-confirmation"));
    closeAndSeeItEnd();
}

void DialogsRoadTest::inGermanTheNoticesReadAsTheyShould()
{
    // Stays German for the rest of the road, so the menu test after this one runs in German as
    // well.
    m_language = QStringLiteral("de");
    launch();
    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    ROAD_WAIT(m_app->text(QStringLiteral("libraryPage/header-1/count")) == QLatin1String("1 Video"));
    QTest::qWait(1500); // only for the picture: the cards fade in
    shot(QStringLiteral("card-count"));
    openTheStatusDialog();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_app->text(QStringLiteral("videoSyncStatus/playsLine")), catalogue(m_language, &AppLocalizations::gx10));
    shot(QStringLiteral("status-dialog"));
    ROAD_CLICK(QStringLiteral("videoSyncStatus/closeButton"), !m_app->isShown(QStringLiteral("videoSyncStatus")));
    ROAD_CLICK(QStringLiteral("playlistPage/back"), m_app->route() == QLatin1String("/library"));

    openSettings();
    if (QTest::currentTestFailed())
        return;
    const QString row = QStringLiteral("settingsPage/restSecondsRow");
    QVERIFY(m_app->scrollTo(row));
    ROAD_CLICK(row, m_app->isShown(QStringLiteral("settingsEditDialog")));
    QVERIFY(m_app->type(QStringLiteral("0")));
    // The English run saved 05 as 5, and the 0 typed now is appended to that, giving 50. This line
    // therefore depends on aSettingsDialogTakesTypingAtOnce() having gone through.
    ROAD_WAIT(m_app->text(QStringLiteral("settingsEditDialog/.QLineEdit")) == QLatin1String("50"));
    shot(QStringLiteral("settings-dialog-typed"));
    QVERIFY(m_app->key(QStringLiteral("Return")));
    ROAD_WAIT(!m_app->isShown(QStringLiteral("settingsEditDialog")));

    // Removing the PIN: its notice is the same small toast.
    const QString pinSwitch = QStringLiteral("settingsPage/pinSwitch");
    QVERIFY(m_app->scrollTo(pinSwitch));
    // Switching the PIN off asks for the parental gate but not for the keypad, so enterPin() is
    // not called here.
    ROAD_CLICK(pinSwitch, m_app->isShown(QStringLiteral("parentalGate")));
    const RoadStep gate = answerParentalGate(*m_app);
    QVERIFY2(gate.isEmpty(), qPrintable(gate));
    ROAD_WAIT(m_app->isShown(QStringLiteral("pinToast")));
    m_pinSet = false;
    shot(QStringLiteral("pin-toast"));
    QCOMPARE(m_app->text(QStringLiteral("pinToast")), catalogue(m_language, &AppLocalizations::pinCleared));
    QCOMPARE(m_app->widget(QStringLiteral("pinToast")).value(QStringLiteral("w")).toInt(), 220);
    closeAndSeeItEnd();
}

// The PIN was removed in the test before, so unlockEditing() takes its short way without the
// keypad. The add menu is left open on purpose when the close request is sent.
void DialogsRoadTest::closingWithAMenuOpenEnds()
{
    launch();
    ROAD_CLICK(QStringLiteral("profileSelectorPage/profile-*"), m_app->route() == QLatin1String("/library"));
    unlockEditing();
    if (QTest::currentTestFailed())
        return;
    ROAD_CLICK(QStringLiteral("libraryPage/header-1"), m_app->route().startsWith(QLatin1String("/library/")));
    ROAD_CLICK(QStringLiteral("playlistPage/add"), m_app->isShown(QStringLiteral("addMenu/file")));
    shot(QStringLiteral("add-menu"));
    closeAndSeeItEnd();
}

QTEST_MAIN(DialogsRoadTest)
#include "tst_dialogs_road.moc"
