/*
 * Sets up throwaway installations of the program and runs them as child processes, which tests
 * judge by exit code, standard error and log files. A folder is installed first, then launched
 * from, and the result is awaited or polled. Launches share one runtime folder and home below the
 * temporary root, while the log name given to each launch keeps their records apart.
 */
#include "host_launcher.h"

#include <QDir>
#include <QFile>

#include <csignal>

HostWorld::HostWorld(int runtimeDirLength) : m_runtimeDir(m_root.filePath(QStringLiteral("run")))
{
    // Pads the last folder name: a path of 30 characters with 120 asked for gains 90 x's, and a
    // longer path stays as it is.
    if (m_runtimeDir.size() < runtimeDirLength)
        m_runtimeDir += QString(runtimeDirLength - m_runtimeDir.size(), u'x');
    QDir().mkpath(m_runtimeDir);
    // Owner-only, or the runtime location is not taken.
    QFile::setPermissions(m_runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

HostWorld::~HostWorld()
{
    // Runs before the members are destroyed, so the programs have been told to end before their
    // folder is removed.
    for (auto &p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(10000);
        }
    }
}

QString HostWorld::install(const QString &name, const QString &library)
{
    QDir root(m_root.path());
    root.mkpath(name + QStringLiteral("/data"));
    const QString program = root.filePath(name + QStringLiteral("/palvo"));
    // QFile::copy does not overwrite, so a second install under the same name keeps the first
    // files.
    QFile::copy(QStringLiteral(PALVO_HOST_BINARY), program);
    if (!library.isEmpty())
        QFile::copy(library, root.filePath(name + QStringLiteral("/data/libpalvo_app.so")));
    return program;
}

QString HostWorld::log(const QString &log) const
{
    QFile file(logPath(log));
    // A missing log reads as empty; logExists() tells the two apart.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool HostWorld::logExists(const QString &log) const
{
    return QFile::exists(logPath(log));
}

QStringList HostWorld::logLines(const QString &log, const QString &prefix) const
{
    QStringList out;
    for (const QString &line : this->log(log).split(u'\n')) {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

QProcessEnvironment HostWorld::environment(const QString &log, const QString &mode,
                                           const QProcessEnvironment &extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("HOME"), m_root.path());
    // No session bus: nothing may start one behind the test's back.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.insert(QStringLiteral("PALVO_FAKE_LOG"), logPath(log));
    env.insert(QStringLiteral("PALVO_FAKE_MODE"), mode);
    // Applied last, so extra can override what is set above.
    for (const QString &key : extra.keys()) {
        if (extra.value(key) == QLatin1String("<unset>"))
            env.remove(key);
        else
            env.insert(key, extra.value(key));
    }
    return env;
}

QProcess *HostWorld::launch(const QString &folder, const QStringList &arguments, const QString &log,
                            const QString &mode, const QProcessEnvironment &extra)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment(log, mode, extra));
    process->setProgram(QDir(m_root.path()).filePath(folder + QStringLiteral("/palvo")));
    process->setArguments(arguments);
    process->start();
    process->waitForStarted(10000);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

int HostWorld::waitForExit(QProcess *process, int timeoutMs)
{
    // A timeout and a crash both give -1. Call this once per process: waitForFinished() is also
    // false for one already known to have ended.
    if (!process->waitForFinished(timeoutMs) || process->exitStatus() != QProcess::NormalExit)
        return -1;
    return process->exitCode();
}
