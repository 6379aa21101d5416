/*
 * Runs a device program as a child process and talks to it in lines of JSON: a command goes to its
 * standard input, an answer comes back on its standard output. Bytes read so far collect in one
 * buffer, from which reply cuts a line at a time. Call start before the first command, and read
 * answers in the order the commands were sent, since nothing matches one to the other.
 */
#include "sync_device_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>

SyncDeviceProcess::SyncDeviceProcess(QString serviceBase, QString home, QString deviceId)
    : m_service(std::move(serviceBase)), m_home(std::move(home)), m_deviceId(std::move(deviceId))
{
}

SyncDeviceProcess::~SyncDeviceProcess()
{
    if (isRunning() && !quit())
        kill();
}

QString SyncDeviceProcess::binaryPath()
{
#ifdef PALVO_SYNC_DEVICE_BINARY
    return QStringLiteral(PALVO_SYNC_DEVICE_BINARY);
#else
    return QStringLiteral("sync_device");
#endif
}

bool SyncDeviceProcess::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = m_home + "/run";
    for (const QString &dir : {m_home, m_home + "/config", m_home + "/data", m_home + "/cache", m_home + "/state", runtime})
        QDir().mkpath(dir);
    // The XDG rules want the runtime folder open to its owner alone (mode 0700).
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("HOME", m_home);
    env.insert("XDG_CONFIG_HOME", m_home + "/config");
    env.insert("XDG_DATA_HOME", m_home + "/data");
    env.insert("XDG_CACHE_HOME", m_home + "/cache");
    env.insert("XDG_STATE_HOME", m_home + "/state");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("TMPDIR", m_home + "/tmp");
    QDir().mkpath(m_home + "/tmp");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_process.setProcessEnvironment(env);
    // Error output goes straight to the test's own, which leaves standard output to the answers.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Half a line left from an earlier run would otherwise be glued to the first new answer.
    m_buffer.clear();
    m_process.start(binaryPath(), {"--service", m_service, "--device-id", m_deviceId});
    return m_process.waitForStarted(30000);
}

void SyncDeviceProcess::send(const QJsonObject &command)
{
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(30000);
}

QJsonObject SyncDeviceProcess::reply(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            // With {"ok":true} and a newline buffered, end is 11: eleven bytes are taken and
            // twelve removed. Whatever follows stays for the next reply.
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                return doc.object();
            return {{"ok", false}, {"error", "not an answer: " + QString::fromUtf8(line)}};
        }
        // Checked after the buffer and the unread bytes, so an answer written just before the
        // program ended is still delivered.
        if (m_process.state() != QProcess::Running && m_process.bytesAvailable() == 0)
            return {{"ok", false}, {"error", "the device program ended"}};
        if (deadline.hasExpired())
            return {{"ok", false}, {"error", "no answer in time"}};
        // Bytes already there are taken first, because waitForReadyRead waits for new ones.
        // Waiting at most a second at a time lets the loop look again at the state and the
        // deadline.
        if (m_process.bytesAvailable() > 0 || m_process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000))))
            m_buffer += m_process.readAllStandardOutput();
    }
}

bool SyncDeviceProcess::hasReply()
{
    m_buffer += m_process.readAllStandardOutput();
    return m_buffer.contains('\n') || m_process.state() != QProcess::Running;
}

QJsonObject SyncDeviceProcess::call(const QJsonObject &command, int timeoutMs)
{
    send(command);
    return reply(timeoutMs);
}

QString SyncDeviceProcess::sql(const QString &select)
{
    const QJsonObject answer = call({{"cmd", "sql"}, {"sql", select}});
    return answer.value("ok").toBool() ? answer.value("rows").toString() : "ERROR: " + answer.value("error").toString();
}

QJsonObject SyncDeviceProcess::dump() { return call({{"cmd", "dump"}}).value("dump").toObject(); }

void SyncDeviceProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
}

bool SyncDeviceProcess::quit()
{
    // The answer to this command is not read. Closing the channel also gives the program an end of
    // input; if it still runs after 60 seconds the result is false, and the destructor then kills
    // it.
    send({{"cmd", "quit"}});
    m_process.closeWriteChannel();
    return m_process.waitForFinished(60000);
}
