/*
 * Captures Qt messages of every type by swapping the process-wide message handler for the object's
 * lifetime. The handler is a plain function with no object to reach, so the lines are static, and
 * each new capture empties them.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the debug lines written while it lives (single-threaded tests).
class LogCapture
{
public:
    LogCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }
    bool contains(const QString &part) const
    {
        for (const QString &l : s_lines)
            if (l.contains(part))
                return true;
        return false;
    }
    QString joined() const { return s_lines.join(QLatin1Char('\n')); }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { s_lines << msg; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
