#include "pulse_audio_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTest>

namespace {

// Only to fail on a hang: the server normally starts in well under a second.
constexpr int kPulseStartLimitMs = 20000;
constexpr int kPulseStopLimitMs = 10000;

bool answers(const QString &socketPath)
{
    if (socketPath.isEmpty() || !QFileInfo::exists(socketPath))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    const bool connected = socket.waitForConnected(2000);
    socket.abort();
    return connected;
}

} // namespace

QString PulseAudioFixture::runningServerSocket()
{
    const QString server = qEnvironmentVariable("PULSE_SERVER");
    if (server.startsWith(QLatin1String("unix:")))
        return answers(server.mid(5)) ? server.mid(5) : QString();
    if (!server.isEmpty())
        return {}; // a network server: not ours to judge, start a private one
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/pulse/native");
    return answers(socket) ? socket : QString();
}

PulseAudioFixture::PulseAudioFixture()
{
    if (!runningServerSocket().isEmpty()) {
        m_ready = true;
        return;
    }
    m_ready = startPrivateServer();
}

bool PulseAudioFixture::startPrivateServer()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("pulseaudio is not installed (scripts/install-deps --test)");
        return false;
    }
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_folder->path();
    const QString socket = dir + QStringLiteral("/native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Everything the server keeps goes into the private folder, and it looks for
    // no session bus.
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/palvo-test-bus"));
    env.remove(QStringLiteral("PULSE_SERVER"));

    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(env);
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // No configuration files: only the socket, a null sink and a null source.
    // QtMultimedia lists no monitor of a sink as an input, so the microphone is
    // the null source. Left alone after a crash of the test, the server ends
    // itself a minute after its last client.
    m_server->start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                              QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=60"),
                              QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=info"),
                              QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                              QStringLiteral("--load=module-null-sink sink_name=palvo_test_speaker"),
                              QStringLiteral("--load=module-null-source source_name=palvo_test_mic")});
    if (!m_server->waitForStarted(kPulseStartLimitMs)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_server->errorString();
        return false;
    }
    QByteArray log;
    const bool up = QTest::qWaitFor(
        [&] {
            log += m_server->readAll();
            return log.contains("Daemon startup complete") || m_server->state() != QProcess::Running;
        },
        kPulseStartLimitMs);
    if (!up || m_server->state() != QProcess::Running) {
        m_error = QStringLiteral("pulseaudio did not come up:\n") + QString::fromUtf8(log.right(2000));
        return false;
    }
    m_environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
    return true;
}

PulseAudioFixture::~PulseAudioFixture()
{
    if (!m_server || m_server->state() == QProcess::NotRunning)
        return;
    m_server->terminate();
    if (!m_server->waitForFinished(kPulseStopLimitMs)) {
        m_server->kill();
        m_server->waitForFinished(kPulseStopLimitMs);
    }
}
