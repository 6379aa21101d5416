#pragma once

#include <QList>
#include <QString>

struct LibraryClip
{
    QString path;
    int durationMs = 0;
};

// A home signed in by e-mail on a local service started for the purpose, its
// profile picked at start-up and its first-open help and first-use screens done,
// with the playlist "Warm-up" holding `clips` in that order (each with a
// thumbnail), for the real program to start in on its library page. Made by a
// sync device (depend on its target). Empty on failure, with the reason on stderr.
QString prepareLibraryHome(const QString &home, const QList<LibraryClip> &clips);

// A loopback port that is bound but never listens: every connection is refused at
// once, so a program pointed at it syncs nothing.
class ClosedPort
{
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};
