#pragma once

// Starts and drives one sync_device program: one device of an account in its
// own process, with its own HOME and XDG folders under `home`, so that two
// devices can share one service without sharing the process-wide state of the
// app (current database, account, device id). The same `home` and device id
// make the same device again after a restart. A test using this depends on the
// program's target: add_dependencies(<test> sync_device).

#include <QJsonObject>
#include <QProcess>
#include <QString>

class SyncDeviceProcess
{
public:
    SyncDeviceProcess(QString serviceBase, QString home, QString deviceId);
    ~SyncDeviceProcess();
    SyncDeviceProcess(const SyncDeviceProcess &) = delete;
    SyncDeviceProcess &operator=(const SyncDeviceProcess &) = delete;

    static QString binaryPath();

    bool start();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

    // Sends one command and waits for its answer; {"ok": false, "error": ...}
    // when the program gave none (it ended, or `timeoutMs` passed: a hang).
    QJsonObject call(const QJsonObject &command, int timeoutMs = 120000);
    // Sends without waiting; `reply` reads the answer later.
    void send(const QJsonObject &command);
    QJsonObject reply(int timeoutMs = 120000);
    // Whether an answer came (or the program ended), without waiting.
    bool hasReply();

    // Shorthands for the common commands; each fails the answer's "ok" on trouble.
    bool ok(const QJsonObject &command, int timeoutMs = 120000) { return call(command, timeoutMs).value("ok").toBool(); }
    QString sql(const QString &select);
    QJsonObject dump();

    void kill();             // SIGKILL, waited for
    bool quit();             // asks it to end, waited for
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    QString m_service;
    QString m_home;
    QString m_deviceId;
    QProcess m_process;
    QByteArray m_buffer;
};
