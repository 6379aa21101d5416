#pragma once

#include <QDateTime>
#include <QString>

// "import.log" in the application-support folder: what the web import did, step
// by step, for the user to send when an import fails. Never a cookie value.
// Every line also goes to the console as "[import] ...". UI thread.

// A log longer than this is emptied when the first run of the process opens it.
constexpr qint64 kImportLogKeepBytes = 262144;

// "2026-01-02T03:04:05.678  message\n" (local time, no zone).
QString importLogLine(const QDateTime &at, const QString &message);

QString importLogPath(const QString &supportFolder);

// The file a run writes to: opened by the first run of the process (and tried
// again by the next one after a failure), then kept open.
class ImportRunLog
{
public:
    // The held log of that folder, opening it when needed.
    static ImportRunLog open(const QString &supportFolder);

    bool isOpen() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; } // empty when the file could not be opened
    void write(const QString &message) const;

private:
    QString m_path;
};

// One line from outside a run; opens the file anew, no size check.
void webImportLog(const QString &supportFolder, const QString &message);
