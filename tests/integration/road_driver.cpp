/*
 * Runs the real program on an X display of its own and works it as a person would. Looks at
 * widgets go as JSON lines over a local socket to the program's test hook, while most clicks and
 * all keys go through xdotool and the X server. The display has to start first, because it sets
 * DISPLAY for the window manager, xdotool, the X connection and the program. Steps built on these
 * return an empty text on success and otherwise the reason they stopped. Waits have a limit meant
 * to catch a hang, and those on the program mostly end early when it exits.
 */
#include "road_driver.h"

#include "hooked_program.h"

#include <QCameraDevice>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QMediaDevices>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QLocalSocket>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstring>
#include <utility>

namespace {
// Limit in milliseconds for one answer from a helper process: its start, its exit or its next
// output.
constexpr int kAnswerMs = 10000;

// Asks the server and waits for the reply. The 0 lets it create a name it does not know yet. On a
// broken connection there is no reply and the result is XCB_ATOM_NONE. xcb leaves freeing the
// reply to the caller.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}
} // namespace

// False covers a missing xdotool, a timeout, a crash and a non-zero exit code alike. True says
// only that the input was sent, not that a widget received it.
bool runXdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(kAnswerMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

PrivateDisplay::PrivateDisplay(const QString &size)
{
    // -displayfd picks a free display number and writes it once the server is ready.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), size + QStringLiteral("x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(kAnswerMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray out;
    // The number can arrive in pieces, so output is collected up to the line end. The loop also
    // stops when Xvfb exits or stays silent for the limit, and then the conversion below usually
    // fails.
    while (!out.contains('\n') && m_server.waitForReadyRead(kAnswerMs))
        out += m_server.readAllStandardOutput();
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    // An answer of "99" and a line end becomes ":99".
    m_name = QLatin1Char(':') + QString::number(number);
    // Set in this process, so that children started later and xcb_connect(nullptr) find the
    // display. roadEnvironment copies the environment when called and therefore has to be called
    // after this.
    qputenv("DISPLAY", m_name.toLatin1());
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // Asked to end first, so that the server can remove its lock and socket; killed only if it
    // does not.
    m_server.terminate();
    if (!m_server.waitForFinished(kAnswerMs)) {
        m_server.kill();
        m_server.waitForFinished(kAnswerMs);
    }
}

// Starts from the current environment and moves every folder the program would keep data in below
// the given home, so a run neither sees nor changes the user's own data.
QProcessEnvironment roadEnvironment(const QString &home, const QString &serviceUrl, const QString &mediaRegistry,
                                    const QString &language, const QString &lang)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // prepareHome creates this folder with the permissions it needs, so it has to have run before
    // the program starts.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    if (!mediaRegistry.isEmpty())
        env.insert(QStringLiteral("GST_REGISTRY_1_0"), mediaRegistry);
    env.insert(QStringLiteral("PALVO_SERVICE_URL"), serviceUrl);
    env.insert(QStringLiteral("PALVO_TEST_HOOK"), home + QStringLiteral("/run/hook"));
    // An explicit lang wins. Otherwise the region is the language in capitals: "de" gives
    // de_DE.UTF-8. English is the exception, as the same rule would give en_EN.
    const QString locale = !lang.isEmpty() ? lang
                           : language == QLatin1String("en")
                               ? QStringLiteral("en_US.UTF-8")
                               : QStringLiteral("%1_%2.UTF-8").arg(language, language.toUpper());
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LANGUAGE"), language);
    // LC_ALL overrides LANG and every other LC_ variable. One inherited from the shell would beat
    // the LANG set above, so for English it is taken out.
    if (language != QLatin1String("en"))
        env.insert(QStringLiteral("LC_ALL"), locale);
    else
        env.remove(QStringLiteral("LC_ALL"));
    // An inherited address would connect the program to the bus of the desktop session the test
    // was started from.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The video-site view's engine refuses to start as root with its sandbox on.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    return env;
}

QString prepareMediaRegistry()
{
    const QString registry = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("road-gst-registry.bin"));
    // Has to be set before the first use of Qt Multimedia in this process, since GStreamer reads
    // the variable when it initialises. The next call is made only for that effect and its result
    // is dropped.
    qputenv("GST_REGISTRY_1_0", QFile::encodeName(registry));
    QMediaDevices::videoInputs();
    return registry;
}

// Prepares the process without starting it. The scale is kept because widget positions from the
// hook are multiplied by it before they go to xdotool; without QT_SCALE_FACTOR it is 1.
RunningApp::RunningApp(const QProcessEnvironment &env, const QString &hookName, const QString &logFile)
    : m_hookName(hookName), m_logFile(logFile),
      m_scale(env.contains(QStringLiteral("QT_SCALE_FACTOR")) ? env.value(QStringLiteral("QT_SCALE_FACTOR")).toDouble() : 1.0)
{
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps earlier output when several runs share one log, and markHung adds its stack
    // traces to the same file.
    m_process.setStandardOutputFile(logFile, QIODevice::Append);
}

RunningApp::~RunningApp()
{
    // The connection goes first, then the process is killed without being asked. A test that wants
    // an orderly end has to bring it about before this.
    m_socket.reset();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kAnswerMs);
    }
}

// True once the process exists, which is before its hook need be listening. ask connects only when
// it is first needed.
bool RunningApp::start(const QStringList &arguments)
{
    m_process.start(hookedProgramPath(), arguments);
    return m_process.waitForStarted(kAnswerMs);
}

// Sends one request as a line of JSON and waits for the one-line answer. Every failure gives an
// empty object, so callers that read a missing "ok" or "visible" from it get false.
QJsonObject RunningApp::ask(const QJsonObject &request)
{
    if (!isRunning())
        return {};
    // Connects on first use and again after a lost connection. A failed connect is not counted as
    // a hang, because a program that is still starting has no hook yet.
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) {
        m_socket = std::make_unique<QLocalSocket>();
        m_socket->connectToServer(m_hookName);
        if (!m_socket->waitForConnected(m_answerMs))
            return {};
    }
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!m_socket->waitForBytesWritten(m_answerMs)) {
        markHung();
        return {};
    }
    // An answer can come in several parts. The limit starts anew with each part, so it bounds the
    // silence and not the whole answer.
    while (!m_socket->canReadLine()) {
        if (!m_socket->waitForReadyRead(m_answerMs)) {
            // A program that exited in the meantime also gives no answer, but has no threads to
            // look at.
            if (m_process.state() == QProcess::Running)
                markHung();
            return {};
        }
    }
    return QJsonDocument::fromJson(m_socket->readLine()).object();
}

void RunningApp::markHung()
{
    // The flag is exchanged first, so it is set even without gdb, and only the first hang gets a
    // trace.
    if (std::exchange(m_hung, true) || QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        return;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.setStandardOutputFile(m_logFile, QIODevice::Append);
    // Attaches to the running program, writes up to 30 frames of each thread to the log and
    // leaves. The caller is held up for at most a minute.
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(m_process.processId()), QStringLiteral("-batch"),
                                      QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    gdb.waitForFinished(60000);
}

bool RunningApp::grab(const QString &file)
{
    return ask({{QStringLiteral("cmd"), QStringLiteral("grab")}, {QStringLiteral("file"), file}})
        .value(QStringLiteral("ok"))
        .toBool();
}

void RunningApp::answerFileDialogWith(const QStringList &paths)
{
    ask({{QStringLiteral("cmd"), QStringLiteral("files")}, {QStringLiteral("paths"), QJsonArray::fromStringList(paths)}});
}

// Clicks the middle of the widget where the hook says it is now. With x 100, width 50 and scale
// 1.5 that is 125 times 1.5, rounded to 188. A widget that is not visible gets no click.
bool RunningApp::click(const QString &path)
{
    const QJsonObject w = widget(path);
    if (!w.value(QStringLiteral("visible")).toBool())
        return false;
    const int x = w.value(QStringLiteral("x")).toInt() + w.value(QStringLiteral("w")).toInt() / 2;
    const int y = w.value(QStringLiteral("y")).toInt() + w.value(QStringLiteral("h")).toInt() / 2;
    return runXdotool({QStringLiteral("mousemove"), QString::number(qRound(x * m_scale)), QString::number(qRound(y * m_scale)),
                       QStringLiteral("click"), QStringLiteral("1")});
}

// Leaves the button held down. The caller has to call release, or later clicks start from a
// pressed button.
bool RunningApp::press(const QString &path)
{
    const QJsonObject w = widget(path);
    if (!w.value(QStringLiteral("visible")).toBool())
        return false;
    const int x = w.value(QStringLiteral("x")).toInt() + w.value(QStringLiteral("w")).toInt() / 2;
    const int y = w.value(QStringLiteral("y")).toInt() + w.value(QStringLiteral("h")).toInt() / 2;
    return runXdotool({QStringLiteral("mousemove"), QString::number(qRound(x * m_scale)), QString::number(qRound(y * m_scale)), QStringLiteral("mousedown"),
                       QStringLiteral("1")});
}

bool RunningApp::release()
{
    return runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// The keys go to whatever has the focus, so the caller has to make sure of it first, as fillSignIn
// does.
bool RunningApp::type(const QString &text)
{
    return runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

bool RunningApp::key(const QString &keys)
{
    return runXdotool({QStringLiteral("key"), keys});
}

bool RunningApp::isFullScreen()
{
    return ask({{QStringLiteral("cmd"), QStringLiteral("windowState")}}).value(QStringLiteral("fullScreen")).toBool();
}

bool RunningApp::scrollTo(const QString &path)
{
    return ask({{QStringLiteral("cmd"), QStringLiteral("scrollTo")}, {QStringLiteral("path"), path}})
        .value(QStringLiteral("ok"))
        .toBool();
}

bool RunningApp::clickUntil(const QString &path, const std::function<bool()> &done, int hangMs)
{
    // The leading :: is needed: inside the class the plain name finds only this member, which does
    // not take these arguments.
    return ::clickUntil(*this, path, done, {}, {}, hangMs);
}

unsigned long RunningApp::windowId()
{
    // Without an answer this is 0, which sendCloseRequest refuses.
    return ask({{QStringLiteral("cmd"), QStringLiteral("window")}}).value(QStringLiteral("id")).toString().toULong();
}

bool RunningApp::tap(const QString &path)
{
    // The program is asked to tap its own widget. Neither the X pointer nor the check of where a
    // click landed is involved, unlike in clickOnce.
    return ask({{QStringLiteral("cmd"), QStringLiteral("tap")}, {QStringLiteral("path"), path}}).value(QStringLiteral("ok")).toBool();
}

bool RunningApp::go(const QString &location)
{
    return ask({{QStringLiteral("cmd"), QStringLiteral("go")}, {QStringLiteral("location"), location}})
        .value(QStringLiteral("ok"))
        .toBool();
}

// Connects to the display in DISPLAY. xcb_connect returns an object even when it fails, so isOpen
// has to be asked before use, and the destructor has to disconnect in either case.
DisplayConnection::DisplayConnection() : m_connection(xcb_connect(nullptr, nullptr)) {}

DisplayConnection::~DisplayConnection()
{
    xcb_disconnect(m_connection);
}

bool DisplayConnection::isOpen() const
{
    return xcb_connection_has_error(m_connection) == 0;
}

// Sends the message with which a window manager asks a window to close, so the program can go
// through its own closing steps. True means that the request left this process, not that the
// window closed.
bool DisplayConnection::sendCloseRequest(unsigned long window)
{
    if (!isOpen() || window == 0)
        return false;
    xcb_client_message_event_t event;
    // The event goes out as raw bytes, so the data words not filled in below have to be zero.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(m_connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(m_connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask delivers the event to the client that created the window.
    xcb_send_event(m_connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    return xcb_flush(m_connection) > 0;
}

bool clickTaken(const QJsonObject &input)
{
    // A control its own tap removes or hides (a page pushed over its own) is gone
    // by the time of the look: the tap was taken.
    const bool gone = input.value(QStringLiteral("releasedOn")).toString().isEmpty()
                      || !input.value(QStringLiteral("releasedShown")).toBool();
    return input.value(QStringLiteral("landed")).toBool() || gone;
}

// Makes one real click and finds out what became of it by watching the hook's count of mouse
// releases. Nothing is tried again here; that is left to clickUntil, which decides by the result.
Click clickOnce(RunningApp &app, const QString &name, const std::function<bool()> &alive)
{
    constexpr int kClickLostMs = 10000;
    const auto input = [&] {
        return app.ask({{QStringLiteral("cmd"), QStringLiteral("input")}, {QStringLiteral("path"), name}});
    };
    // Read before the click, or a release that arrives quickly would already be in the count. With
    // 3 before, the wait below ends when the hook reports 4.
    const qint64 before = input().value(QStringLiteral("releases")).toInteger();
    if (!app.click(name))
        return Click::notShown;
    // A click the window system dropped never arrives: after a while it is taken
    // as lost and made again.
    QJsonObject seen;
    const QDeadlineTimer lost(kClickLostMs);
    // seen is refreshed inside the condition, so after the loop it holds the last look, including
    // the names of the widgets that were hit.
    while (alive() && !lost.hasExpired() && (seen = input()).value(QStringLiteral("releases")).toInteger() == before)
        QTest::qWait(20);
    if (seen.value(QStringLiteral("releases")).toInteger() == before) {
        qInfo("the click on %s never arrived; again", qPrintable(name));
        return Click::lost;
    }
    if (clickTaken(seen))
        return Click::taken;
    qWarning("the click on %s landed on %s (pressed on %s)", qPrintable(name),
             qPrintable(seen.value(QStringLiteral("releasedOn")).toString()),
             qPrintable(seen.value(QStringLiteral("pressedOn")).toString()));
    return Click::elsewhere;
}

// Clicks until done holds, without repeating a click that may have worked. ready, if given, has to
// hold before a click, and reveal, if given, has to bring the control into view.
bool clickUntil(RunningApp &app, const QString &name, const std::function<bool()> &done,
                const std::function<bool()> &ready, const std::function<bool()> &reveal, int hangMs)
{
    const QDeadlineTimer deadline(hangMs);
    const auto alive = [&] { return app.isRunning() && !deadline.hasExpired(); };
    while (alive()) {
        if (done())
            return true;
        // ready is asked first, so reveal does not move the pointer while the control should not
        // be clicked yet.
        const Click click = (ready && !ready()) || (reveal && !reveal()) ? Click::notShown : clickOnce(app, name, alive);
        // A click on the wrong widget may have changed something, so trying again could hide a
        // real error.
        if (click == Click::elsewhere)
            return false;
        if (click == Click::notShown)
            QTest::qWait(50);
        if (click != Click::taken)
            continue;
        // After a taken click only the outcome is waited for. If ready holds again while done does
        // not, the outer loop may click once more; without ready there is no second click.
        while (alive() && !done() && !(ready && ready()))
            QTest::qWait(20);
    }
    // A last look, as the outcome may have come just when the time ran out.
    return done();
}

bool answerSignUpNotice(RunningApp &app, int hangMs)
{
    const QString ok = QStringLiteral("verifyNotice/ok");
    const QDeadlineTimer deadline(hangMs);
    while (app.isRunning() && !deadline.hasExpired() && !app.isShown(ok))
        QTest::qWait(20);
    // Both phases share one limit: the click gets only what the wait for the notice has left over.
    return app.isShown(ok) && clickUntil(app, ok, [&] { return !app.isShown(ok); }, {}, {}, int(deadline.remainingTime()));
}

// Makes one pointer move per call and is meant to be called repeatedly. A hidden control first
// gets a move over the video; once it is visible, the next call moves onto the control itself.
// True only when the pointer is over it.
bool revealPlayerControl(RunningApp &app, const QString &name)
{
    static int moves = 0;
    const QJsonObject control = app.widget(name);
    if (control.value(QStringLiteral("hovered")).toBool())
        return true;
    QJsonObject target = control;
    if (!control.value(QStringLiteral("visible")).toBool())
        target = app.widget(QStringLiteral(".MpvVideoWidget"));
    const int x = target.value(QStringLiteral("x")).toInt() + target.value(QStringLiteral("w")).toInt() / 2;
    const int y = target.value(QStringLiteral("y")).toInt() + target.value(QStringLiteral("h")).toInt() / 2;
    // The target shifts by one pixel between calls, because moving the pointer to where it already
    // is causes no motion event.
    runXdotool({QStringLiteral("mousemove"), QString::number(x + (++moves % 2)), QString::number(y)});
    return app.widget(name).value(QStringLiteral("hovered")).toBool();
}

bool DisplayConnection::hasWindowManager()
{
    if (!isOpen())
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // A window manager that follows the common desktop conventions puts this property on the root
    // window to announce itself. Without the property a reply still comes, but with a length of 0.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, root, atom(m_connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool found = reply && xcb_get_property_value_length(reply) > 0;
    free(reply);
    return found;
}

WindowManager::WindowManager()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kAnswerMs)) {
        m_process.kill();
        m_process.waitForFinished(kAnswerMs);
    }
}

// Returns when the process has started, which is before it manages windows. Callers therefore go
// on to poll hasWindowManager.
bool WindowManager::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("openbox is not installed (scripts/install-deps --test)");
        return false;
    }
    m_process.start(program, {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(kAnswerMs)) {
        m_error = QStringLiteral("openbox did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

// met is looked at before the limit, so even a limit of 0 gets one look. False also means that the
// program ended.
bool waitUntil(RunningApp &app, const std::function<bool()> &met, int hangMs)
{
    const QDeadlineTimer deadline(hangMs);
    while (!met()) {
        if (!app.isRunning() || deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool prepareHome(const QString &path)
{
    const QString run = path + QStringLiteral("/run");
    // Creates the home folder on the way. Only the owner gets access, as a runtime folder is
    // expected to have it; Qt complains about wider permissions.
    return QDir().mkpath(run)
        && QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Moves the account database aside and puts a folder under its name, so that the program can no
// longer open it as a file. Returns the path, or an empty text if there was no such file or a step
// failed.
QString putFolderInPlaceOfAccountFile(const QString &home)
{
    QString accountFile;
    // The hidden filter is needed because the data lies below folders such as .local and .config.
    for (QDirIterator it(home, {QStringLiteral("palvo*.sqlite")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString candidate = it.next();
        if (!candidate.contains(QLatin1String("/run/")))
            accountFile = candidate;
    }
    if (accountFile.isEmpty() || !QFile::rename(accountFile, accountFile + QStringLiteral(".aside"))
        || !QDir().mkpath(accountFile))
        return {};
    return accountFile;
}

// Brings up server, connection and window manager in the order in which each needs the one before.
// An empty text means that windows can be managed now.
QString RoadDesktop::start(int hangMs)
{
    server = std::make_unique<PrivateDisplay>();
    if (!server->isRunning())
        return server->errorText();
    display = std::make_unique<DisplayConnection>();
    if (!display->isOpen())
        return QStringLiteral("the road needs an X server");
    windowManager = std::make_unique<WindowManager>();
    if (!windowManager->start())
        return windowManager->errorText();
    const QDeadlineTimer deadline(hangMs);
    while (!display->hasWindowManager() && !deadline.hasExpired())
        QTest::qWait(50);
    return display->hasWindowManager() ? QString() : QStringLiteral("the window manager did not announce itself");
}

QString roadOutputFolder(const QString &name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral("-output"));
    // Output of an earlier run is removed, so whatever is found there afterwards comes from this
    // run.
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder) ? folder : QString();
}

RoadStep fillSignIn(RunningApp &app, const QString &email, const QString &password)
{
    // Makes the condition for one field. The inner lambda copies the name, because the argument
    // may be a temporary that is gone when the condition is asked.
    const auto focused = [&](const QString &field) {
        return [&app, field] { return app.widget(field).value(QStringLiteral("focused")).toBool(); };
    };
    if (!waitUntil(app, [&] { return app.isShown(QStringLiteral("email")); }))
        return QStringLiteral("the sign-in page did not show");
    if (!clickUntil(app, QStringLiteral("email"), focused(QStringLiteral("email"))) || !app.type(email))
        return QStringLiteral("the e-mail field took no typing");
    if (!clickUntil(app, QStringLiteral("password"), focused(QStringLiteral("password"))) || !app.type(password))
        return QStringLiteral("the password field took no typing");
    // Key events reach the program some time after xdotool ends, so the fields are read until they
    // match. The message gives only the length of the password, which keeps its text out of the
    // log.
    if (!waitUntil(app, [&] { return app.text(QStringLiteral("email")) == email && app.text(QStringLiteral("password")) == password; }))
        return QStringLiteral("the fields hold \"%1\" and a password of %2 characters")
            .arg(app.text(QStringLiteral("email"))).arg(app.text(QStringLiteral("password")).size());
    return {};
}

RoadStep answerParentalGate(RunningApp &app)
{
    const QString question = QStringLiteral("parentalGate/gateQuestion");
    const QString answer = QStringLiteral("parentalGate/gateAnswer");
    if (!waitUntil(app, [&] { return app.isShown(question); }))
        return QStringLiteral("the parental gate did not show");
    // Accepts only a sum written like "7 + 5 = ?", from which the two numbers are taken.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+) \\+ (\\d+) = \\?$")).match(app.text(question));
    if (!m.hasMatch())
        return QStringLiteral("the gate asks no sum: ") + app.text(question);
    const QString sum = QString::number(m.captured(1).toInt() + m.captured(2).toInt());
    // For 12 the key 1 has to show "1" before the key 2 is clicked, which then has to show "12".
    // Waiting for each prefix finds the exact key that failed.
    for (int i = 0; i < sum.size(); ++i) {
        const QString typed = sum.left(i + 1);
        if (!clickUntil(app, QStringLiteral("parentalGate/gateKey") + sum[i], [&] { return app.text(answer) == typed; }))
            return QStringLiteral("the gate's key %1 typed nothing").arg(sum[i]);
    }
    if (!clickUntil(app, QStringLiteral("parentalGate/gateConfirm"), [&] { return !app.isShown(QStringLiteral("parentalGate")); }))
        return QStringLiteral("the gate stayed after the right sum");
    return {};
}

// Passes the consent and age screens. atScreen may be empty; otherwise it is called while each
// screen is still showing, before anything on it is clicked.
RoadStep answerFirstUseScreens(RunningApp &app, const std::function<void(const QString &)> &atScreen)
{
    const QString agree = QStringLiteral("consentScreen/agree");
    const QString years = QStringLiteral("ageScreenSheet/years");
    const QString confirm = QStringLiteral("ageScreenSheet/confirm");
    if (!waitUntil(app, [&] { return app.isShown(agree); }))
        return QStringLiteral("the consent screen did not show");
    if (atScreen)
        atScreen(QStringLiteral("consent"));
    if (!clickUntil(app, agree, [&] { return app.isShown(years); }))
        return QStringLiteral("agreeing did not lead to the age screen");
    if (atScreen)
        atScreen(QStringLiteral("age"));
    // The list starts at this year; a grown-up's is at its end.
    const QJsonObject list = app.widget(years);
    // The click near the top left corner lands in the list's first row and gives the list the
    // focus, without which the End key would go elsewhere.
    if (!runXdotool({QStringLiteral("mousemove"), QString::number(list.value(QStringLiteral("x")).toInt() + 40),
                     QString::number(list.value(QStringLiteral("y")).toInt() + 12), QStringLiteral("click"),
                     QStringLiteral("1")})
        || !app.key(QStringLiteral("End")))
        return QStringLiteral("the year list took no input");
    if (!waitUntil(app, [&] { return app.widget(confirm).value(QStringLiteral("enabled")).toBool(); }))
        return QStringLiteral("the age's confirm button stayed off");
    // Asks for "found" and not for visibility, so the sheet has to be gone altogether and not
    // merely hidden.
    if (!clickUntil(app, confirm, [&] { return !app.widget(QStringLiteral("ageScreenSheet")).value(QStringLiteral("found")).toBool(); }))
        return QStringLiteral("the age sheet stayed after its confirm button");
    return {};
}

// Goes from the sign-in page to the profile selector. Each step relies on the page the one before
// it leaves behind, so the first reason to stop is returned at once.
RoadStep signUpNewFamily(RunningApp &app, const QString &email, const QString &password)
{
    if (RoadStep step = fillSignIn(app, email, password); !step.isEmpty())
        return step;
    if (!clickUntil(app, QStringLiteral("submit"), [&] { return app.isShown(QStringLiteral("verifyNotice/ok")); })
        || !answerSignUpNotice(app))
        return QStringLiteral("registering showed no confirmation notice, or it stayed");
    if (RoadStep step = answerFirstUseScreens(app); !step.isEmpty())
        return step;
    if (!waitUntil(app, [&] { return app.isShown(QStringLiteral("profileSelectorPage/profile-*")); }))
        return QStringLiteral("the profile selector did not show");
    return {};
}

RoadStep dismissFirstOpenHelp(RunningApp &app)
{
    const QString button = QStringLiteral("helpModal/helpButton");
    if (!waitUntil(app, [&] { return app.isShown(button); }))
        return QStringLiteral("the first-open help did not show");
    if (!clickUntil(app, button, [&] { return !app.isShown(QStringLiteral("helpModal")); }))
        return QStringLiteral("the first-open help stayed after its button");
    return {};
}

RoadStep unlockEditing(RunningApp &app, const QString &page)
{
    const QString well = page + QStringLiteral("/wideActions/.EditLockToggleButton/.IconWell");
    // The tip is compared with its own earlier text instead of a fixed one, so the step works in
    // any language the program runs in.
    const QString lockedTip = app.widget(well).value(QStringLiteral("toolTip")).toString();
    if (!app.click(well))
        return QStringLiteral("the edit lock is not on screen");
    if (!waitUntil(app, [&] { return app.widget(well).value(QStringLiteral("toolTip")).toString() != lockedTip; }))
        return QStringLiteral("the edit lock stayed shut");
    return {};
}

// For a display that is already open, where RoadDesktop::start would start a server of its own.
// Waits up to a minute for the manager to announce itself.
RoadStep startWindowManager(WindowManager &manager, DisplayConnection &display)
{
    if (!manager.start())
        return manager.errorText();
    const QDeadlineTimer deadline(60000);
    while (!display.hasWindowManager() && !deadline.hasExpired())
        QTest::qWait(50);
    return display.hasWindowManager() ? RoadStep() : QStringLiteral("the window manager did not announce itself");
}
