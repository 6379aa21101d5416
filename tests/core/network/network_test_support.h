#pragma once

// Shared by the network and sign-in tests: waiting on futures and reading the
// log lines.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QMutex>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

// Spins the event loop until the future is done; fails the test on a hang.
template<typename T>
T awaitFuture(QFuture<T> future, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished()) {
        QTest::qFail("future did not finish", __FILE__, __LINE__);
        if constexpr (!std::is_void_v<T>)
            return T();
        else
            return;
    }
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// Collects the debug lines written while it lives (and still prints them).
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QString all() const { return lines().join(QLatin1Char('\n')); }
    int count(const QString &line) const { return lines().count(line); }
    bool hasPrefix(const QString &prefix) const
    {
        for (const QString &l : lines())
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *self = s_current) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(message);
        }
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// A loopback port that refuses connections: bound but not listening, so no
// other program can take it while the test uses it.
class RefusingPort
{
public:
    RefusingPort() { m_socket.bind(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_socket.localPort()); }

private:
    QTcpSocket m_socket;
};
