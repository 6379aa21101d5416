#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>

// The running instance's end of the hand-over: answers pings and takes links
// from later launches of the same program. Lives on the UI thread and never
// blocks it.
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSilenceLimit{2000};

    InstanceServer(QString socketPath, QString ownExecutable, QObject *parent = nullptr);

    // Takes a name left by an instance that died; leaves a live one alone
    // (a stopped instance still holds its name). False when not listening.
    bool listen();
    // Once the program closes: no more hand-overs (the name goes, and a launch
    // in the middle of one is dropped), so a later launch waits for this one to
    // end and starts its own instead of handing its link to a closing program.
    void stopTakingHandOvers();

Q_SIGNALS:
    // link is empty for a launch without one.
    void handedOver(const QString &link);

private:
    void serve(QLocalSocket *socket);

    QString m_socketPath;
    std::string m_ownExecutable;
    QLocalServer m_server;
    bool m_stopped = false;
};
