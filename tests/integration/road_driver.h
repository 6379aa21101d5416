#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalSocket;

// One run of the real program, with the hook socket to look into it and the X
// server's input devices (xdotool) to drive it, as a person at the screen does.
class RunningApp
{
public:
    RunningApp(const QProcessEnvironment &env, const QString &hookName, const QString &logFile);
    ~RunningApp();

    bool start(const QStringList &arguments = {});
    QProcess &process() { return m_process; }
    // Running and answering its hook; a program that once left the hook
    // unanswered counts as hung, so no later look waits again.
    bool isRunning() const { return m_process.state() == QProcess::Running && !m_hung; }

    // One request to the hook; empty when the program does not answer.
    QJsonObject ask(const QJsonObject &request);
    // How long the hook may stay unanswered before the program counts as hung
    // (10 s unless set); a road over pages known to freeze for longer sets more.
    void setAnswerMs(int ms) { m_answerMs = ms; }
    QJsonObject widget(const QString &path) { return ask({{QStringLiteral("cmd"), QStringLiteral("widget")}, {QStringLiteral("path"), path}}); }
    bool isShown(const QString &path) { return widget(path).value(QStringLiteral("visible")).toBool(); }
    QString text(const QString &path) { return widget(path).value(QStringLiteral("text")).toString(); }
    QString route() { return ask({{QStringLiteral("cmd"), QStringLiteral("route")}}).value(QStringLiteral("route")).toString(); }
    bool grab(const QString &file);
    void answerFileDialogWith(const QStringList &paths);

    // Real pointer and keyboard input; false when the widget is not on screen.
    bool click(const QString &path);
    // A press on the widget and, later, its release, as two separate inputs, so
    // the program handles each in its own turn with whatever came between.
    bool press(const QString &path);
    bool release();
    bool type(const QString &text);
    bool key(const QString &keys);
    // The program's main window, or 0.
    unsigned long windowId();
    // Whether the main window is full screen.
    bool isFullScreen();
    // Scrolls the list holding the widget until it is on screen.
    bool scrollTo(const QString &path);
    // The free clickUntil below without `ready` and `reveal`.
    bool clickUntil(const QString &path, const std::function<bool()> &done, int hangMs);
    // A press and release sent by the program to itself at the widget's centre.
    bool tap(const QString &path);
    // Goes to a location as a link into the program would.
    bool go(const QString &location);

private:
    // The first time the program leaves its hook unanswered: its threads' stacks
    // into the log, so a hang can be read afterwards.
    void markHung();

    QProcess m_process;
    QString m_hookName;
    QString m_logFile;
    std::unique_ptr<QLocalSocket> m_socket;
    int m_answerMs = 10000;
    double m_scale = 1.0; // the toolkit's scale: its points to the X server's pixels
    bool m_hung = false;
};

bool runXdotool(const QStringList &arguments);

// The environment of one run of the program: its own home folders under
// `home`, the service, the hook socket, the media registry (none when empty) and
// the interface language ("en", "fr", ...); `lang` overrides the LANG made from it.
QProcessEnvironment roadEnvironment(const QString &home, const QString &serviceUrl, const QString &mediaRegistry,
                                    const QString &language = QStringLiteral("en"), const QString &lang = QString());

// The media backend's plug-in registry is machine state a user's first camera
// list builds once; in a fresh home every run would rebuild it on the program's
// UI thread, for many seconds under load. Built here once per build folder; its path.
QString prepareMediaRegistry();

// An X server of the road's own, named in DISPLAY for this process and what it
// starts: on a display shared with other tests their windows would cover the
// program's picture and catch the pointer meant for it.
class PrivateDisplay
{
public:
    // size: the screen, "WIDTHxHEIGHT"; the program's window fills it.
    explicit PrivateDisplay(const QString &size = QStringLiteral("1920x1080"));
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    QString errorText() const { return m_error; }

private:
    QProcess m_server;
    QString m_name;
    QString m_error;
};

struct xcb_connection_t;

// The test's own connection to the X server for its whole run: an X server
// resets itself when its last client leaves, and a program starting during the
// reset cannot connect.
class DisplayConnection
{
public:
    DisplayConnection();
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection &) = delete;
    DisplayConnection &operator=(const DisplayConnection &) = delete;

    bool isOpen() const;
    // What a window manager's close button sends to a window.
    bool sendCloseRequest(unsigned long window);
    // Whether a window manager has announced itself on the root window.
    bool hasWindowManager();

private:
    xcb_connection_t *m_connection;
};

#include <functional>

// One real click on a control, judged by the program's own record of it (the
// hook's "input"): notShown when the control is not on screen, lost when no release
// arrived within 10 s, taken when press and release went to the control (or the
// release to a widget the tap removed or hid), elsewhere when they went to another
// widget, which a warning names beside the control.
enum class Click { notShown, lost, taken, elsewhere };
// Whether the hook's "input" record of the last release shows it taken by the
// control it names.
bool clickTaken(const QJsonObject &input);
Click clickOnce(RunningApp &app, const QString &name, const std::function<bool()> &alive);

// Clicks a control until `done` holds: a click that was lost is made again; one it
// took is waited on until `done`, or, where a taken click may change nothing,
// until `ready` says the control asks for that click again. `ready` also gates each
// click; `reveal` first brings a hidden control back. False at once when a click
// landed on another widget (the control moved or was rebuilt under the pointer,
// which a person would meet too); false when `done` did not come within hangMs.
bool clickUntil(RunningApp &app, const QString &name, const std::function<bool()> &done,
                const std::function<bool()> &ready = {}, const std::function<bool()> &reveal = {},
                int hangMs = 60000);

// A sign-up ends on the sign-in page's confirmation notice, which holds the family
// there until it is answered: waits for it and answers it. False when no notice
// came, or it stayed, within hangMs.
bool answerSignUpNotice(RunningApp &app, int hangMs = 60000);

// The player's controls hide while a video plays untouched; a move of the mouse
// brings them back, and a pointer resting on them keeps them. One try: true once
// the control shows with the pointer on it.
bool revealPlayerControl(RunningApp &app, const QString &name);
// A window manager (openbox) on the road's display, so windows are framed,
// placed and activated as on a desktop. Started once the display runs.
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    bool start();
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    QString m_error;
};

// The road's own X server with a window manager announced on it, and the
// test's connection to it for the whole run.
struct RoadDesktop
{
    std::unique_ptr<PrivateDisplay> server;
    std::unique_ptr<DisplayConnection> display;
    std::unique_ptr<WindowManager> windowManager;
    // Empty once all three are up; what failed otherwise.
    QString start(int hangMs = 60000);
};

// Polls until `met` holds while the program runs; false once it ended or
// hangMs passed.
bool waitUntil(RunningApp &app, const std::function<bool()> &met, int hangMs = 60000);

// A home for one run of the program under `path`, with the private runtime
// folder a login session gives (the hook's socket lives there).
bool prepareHome(const QString &path);

// Puts a folder where the account's database file under `home` is, the file set
// aside beside it, as a start that cannot open its data finds it; the file's
// path, or empty when there is none or it cannot be moved.
QString putFolderInPlaceOfAccountFile(const QString &home);

// The road's folder for pictures and the program's output, "<name>-output" next
// to the test, emptied; its path, or empty when it cannot be made.
QString roadOutputFolder(const QString &name);

// What the steps below ran into; empty when they went as a person expects.
using RoadStep = QString;

// Types the account into the sign-in page's fields as a person does, each
// field clicked first; ends once both fields hold what was typed.
RoadStep fillSignIn(RunningApp &app, const QString &email, const QString &password);

// The parental gate's sum, answered on its keys as a grown-up does; ends once
// the gate has gone.
RoadStep answerParentalGate(RunningApp &app);

// The first-use screens after a sign-up: agrees to the terms and gives a
// grown-up's age (the oldest year the list offers). `atScreen` is called with
// "consent" and "age" as each shows, e.g. for a picture. Ends once the age
// sheet has gone.
RoadStep answerFirstUseScreens(RunningApp &app, const std::function<void(const QString &)> &atScreen = {});

// A new family from the sign-in page to the profile selector: sign-up by
// e-mail, its confirmation notice and the first-use screens.
RoadStep signUpNewFamily(RunningApp &app, const QString &email, const QString &password);

// A page's help the first time it opens: waits for it and closes it with its button.
RoadStep dismissFirstOpenHelp(RunningApp &app);

// A new family has editing locked; with no PIN set, the lock on `page`
// ("playlistPage", "libraryPage") opens at once. Ends once it is open.
RoadStep unlockEditing(RunningApp &app, const QString &page);

// Starts the window manager on the road's display; ends once it has announced
// itself there.
RoadStep startWindowManager(WindowManager &manager, DisplayConnection &display);
