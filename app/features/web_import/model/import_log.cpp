/*
 * Appends timestamped lines to the import log, for a whole run or as a single message. A run's log
 * object holds just the path, and the open file sits in a process-wide table under that path, so
 * copies of the object and later runs share one handle. Each message goes to the console first and
 * is therefore kept there even when the file cannot be opened.
 */
#include "import_log.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <memory>

namespace {

constexpr char kImportLogTag[] = "import";

// Process-wide, so that the size check happens once per process.
QHash<QString, std::shared_ptr<QFile>> &heldLogs()
{
    static QHash<QString, std::shared_ptr<QFile>> logs;
    return logs;
}

void append(QFile &file, const QString &message)
{
    file.write(importLogLine(QDateTime::currentDateTime(), message).toUtf8());
    // Flushed per line, so a line is handed to the system before the next step runs and is not
    // lost in QFile's buffer if the process dies.
    file.flush();
}

} // namespace

QString importLogLine(const QDateTime &at, const QString &message)
{
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("  ") + message
           + QLatin1Char('\n');
}

QString importLogPath(const QString &supportFolder)
{
    return QDir(supportFolder).filePath(QStringLiteral("import.log"));
}

ImportRunLog ImportRunLog::open(const QString &supportFolder)
{
    const QString path = importLogPath(supportFolder);
    ImportRunLog log;
    auto &held = heldLogs();
    // A path already in the table skips the size check, so a later run cannot empty the log while
    // an earlier one is still writing to it.
    if (held.contains(path)) {
        log.m_path = path;
        return log;
    }
    QDir().mkpath(supportFolder);
    auto file = std::make_shared<QFile>(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
    // Strictly greater: a log of exactly 262144 bytes is still appended to.
    if (file->exists() && file->size() > kImportLogKeepBytes)
        mode = QIODevice::WriteOnly | QIODevice::Truncate;
    // Nothing is put in the table on failure, and the returned log has an empty path, which makes
    // write() console-only.
    if (!file->open(mode))
        return log;
    held.insert(path, file);
    log.m_path = path;
    return log;
}

void ImportRunLog::write(const QString &message) const
{
    palvoLog(kImportLogTag, message);
    if (m_path.isEmpty())
        return;
    if (const std::shared_ptr<QFile> file = heldLogs().value(m_path))
        append(*file, message);
}

void webImportLog(const QString &supportFolder, const QString &message)
{
    palvoLog(kImportLogTag, message);
    QFile file(importLogPath(supportFolder));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        append(file, message);
}
