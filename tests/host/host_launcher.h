#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A copy of the real `palvo` program with a fake application library in a
// temporary folder, and the launches made from it. All copies made from one
// HostWorld share the user's runtime folder, as launches in one session do.
class HostWorld
{
public:
    // runtimeDirLength: the runtime folder's path is padded to that many
    // characters (0: a short one).
    explicit HostWorld(int runtimeDirLength = 0);
    ~HostWorld();

    // Installs a program copy in folder `name`; library: the fake to put in
    // data/ (empty for none).
    QString install(const QString &name, const QString &library = QStringLiteral(PALVO_FAKE_APP));

    QString runtimeDir() const { return m_runtimeDir; }
    QString logPath(const QString &log) const { return m_root.filePath(log + QStringLiteral(".log")); }
    QString log(const QString &log) const;
    bool logExists(const QString &log) const;
    QStringList logLines(const QString &log, const QString &prefix) const;

    // What a launch from this world runs with: the shared runtime folder, no
    // session bus, the fake's log and mode. A value "<unset>" in extra removes it.
    QProcessEnvironment environment(const QString &log, const QString &mode,
                                    const QProcessEnvironment &extra = {}) const;

    // Starts the copy in `folder`, its fake writing to log `log`. The process
    // is killed at the end of the test.
    QProcess *launch(const QString &folder, const QStringList &arguments, const QString &log,
                     const QString &mode = QString(), const QProcessEnvironment &extra = {});

    // Waits (generously) for a launch to end; returns its exit code or -1.
    static int waitForExit(QProcess *process, int timeoutMs = 30000);

private:
    QTemporaryDir m_root;
    QString m_runtimeDir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
