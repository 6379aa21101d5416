#include "road_driver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstring>
#include <utility>

namespace {
constexpr int kAnswerMs = 10000;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}
} // namespace

bool runXdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(kAnswerMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QProcessEnvironment roadEnvironment(const QString &home, const QString &serviceUrl, const QString &mediaRegistry,
                                    const QString &lang, const QString &language)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("GST_REGISTRY_1_0"), mediaRegistry);
    env.insert(QStringLiteral("PALVO_SERVICE_URL"), serviceUrl);
    env.insert(QStringLiteral("PALVO_TEST_HOOK"), home + QStringLiteral("/run/hook"));
    env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("LANGUAGE"), language);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The video-site view's engine refuses to start as root with its sandbox on.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.webenginecontext.info=false"));
    return env;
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
    while (!out.contains('\n') && m_server.waitForReadyRead(kAnswerMs))
        out += m_server.readAllStandardOutput();
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_name = QLatin1Char(':') + QString::number(number);
    qputenv("DISPLAY", m_name.toLatin1());
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(kAnswerMs)) {
        m_server.kill();
        m_server.waitForFinished(kAnswerMs);
    }
}

RunningApp::RunningApp(const QProcessEnvironment &env, const QString &hookName, const QString &logFile)
    : m_hookName(hookName), m_logFile(logFile)
{
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logFile, QIODevice::Append);
}

RunningApp::~RunningApp()
{
    m_socket.reset();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kAnswerMs);
    }
}

bool RunningApp::start(const QStringList &arguments)
{
    m_process.start(QStringLiteral(PALVO_BINARY), arguments);
    return m_process.waitForStarted(kAnswerMs);
}

QJsonObject RunningApp::ask(const QJsonObject &request)
{
    if (!isRunning())
        return {};
    if (!m_socket || m_socket->state() != QLocalSocket::ConnectedState) {
        m_socket = std::make_unique<QLocalSocket>();
        m_socket->connectToServer(m_hookName);
        if (!m_socket->waitForConnected(kAnswerMs))
            return {};
    }
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!m_socket->waitForBytesWritten(kAnswerMs)) {
        markHung();
        return {};
    }
    while (!m_socket->canReadLine()) {
        if (!m_socket->waitForReadyRead(kAnswerMs)) {
            if (m_process.state() == QProcess::Running)
                markHung();
            return {};
        }
    }
    return QJsonDocument::fromJson(m_socket->readLine()).object();
}

void RunningApp::markHung()
{
    if (std::exchange(m_hung, true) || QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        return;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.setStandardOutputFile(m_logFile, QIODevice::Append);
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

bool RunningApp::click(const QString &path)
{
    const QJsonObject w = widget(path);
    if (!w.value(QStringLiteral("visible")).toBool())
        return false;
    const int x = w.value(QStringLiteral("x")).toInt() + w.value(QStringLiteral("w")).toInt() / 2;
    const int y = w.value(QStringLiteral("y")).toInt() + w.value(QStringLiteral("h")).toInt() / 2;
    return runXdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                       QStringLiteral("click"), QStringLiteral("1")});
}

bool RunningApp::type(const QString &text)
{
    return runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

bool RunningApp::key(const QString &keys)
{
    return runXdotool({QStringLiteral("key"), keys});
}

unsigned long RunningApp::windowId()
{
    return ask({{QStringLiteral("cmd"), QStringLiteral("window")}}).value(QStringLiteral("id")).toString().toULong();
}

bool RunningApp::tap(const QString &path)
{
    return ask({{QStringLiteral("cmd"), QStringLiteral("tap")}, {QStringLiteral("path"), path}}).value(QStringLiteral("ok")).toBool();
}

bool RunningApp::go(const QString &location)
{
    return ask({{QStringLiteral("cmd"), QStringLiteral("go")}, {QStringLiteral("location"), location}})
        .value(QStringLiteral("ok"))
        .toBool();
}

DisplayConnection::DisplayConnection() : m_connection(xcb_connect(nullptr, nullptr)) {}

DisplayConnection::~DisplayConnection()
{
    xcb_disconnect(m_connection);
}

bool DisplayConnection::isOpen() const
{
    return xcb_connection_has_error(m_connection) == 0;
}

bool DisplayConnection::sendCloseRequest(unsigned long window)
{
    if (!isOpen() || window == 0)
        return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(m_connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(m_connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    return xcb_flush(m_connection) > 0;
}
