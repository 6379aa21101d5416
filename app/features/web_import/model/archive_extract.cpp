/*
 * Copies the wanted programs out of an archive in a single forward pass and puts them in place as
 * a set. Each header is filtered by kind, path, name and declared size, and a match is streamed in
 * blocks of up to 64 KiB into a QSaveFile, which shows up under its final name only on commit. The
 * open copies are held until the pass is over, and committing starts only when no name is missing.
 * Errors and stops leave through one lambda that adds the text to whatever the result holds so
 * far.
 */
#include "archive_extract.h"

#include "core/network/checked_download.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace {

constexpr qint64 kArchiveReportEveryBytes = 4LL << 20;

struct ArchiveReadCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};

QString archiveErrorText(archive *a)
{
    const char *why = archive_error_string(a);
    return why ? QString::fromUtf8(why) : QStringLiteral("unknown error");
}

// Tries the UTF-8 form first and falls back to the raw bytes in the local encoding. With neither,
// the empty path is refused by archiveEntryPathIsSafe, so the entry is skipped.
QString archiveEntryPath(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

// Names are only matched, never used as paths, but an archive that climbs out
// of itself is not an honest build.
bool archiveEntryPathIsSafe(QString path)
{
    // Backslashes become slashes first, so that "a\..\b" is split like "a/../b". The
    // second-character test refuses drive paths such as "C:x". Only a whole part equal to ".."
    // counts, so "a..b" passes.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || (path.size() > 1 && path.at(1) == QLatin1Char(':')))
        return false;
    return !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

} // namespace

ToolExtractionResult extractTools(const ToolExtraction &job, const std::atomic<bool> &stop,
                                  const std::function<void(const QString &name)> &started,
                                  const std::function<void()> &written)
{
    ToolExtractionResult result;
    const auto fail = [&result](const QString &why) {
        result.error = why;
        return result;
    };
    std::unique_ptr<archive, ArchiveReadCloser> reader(archive_read_new());
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(job.archive).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(QStringLiteral("アーカイブを開けません: ") + archiveErrorText(reader.get()));

    const QDir folder(job.folder);
    std::vector<std::unique_ptr<QSaveFile>> copies; // uncommitted until all are in
    std::vector<char> block(64 * 1024);
    for (;;) {
        // Stops reading once each name is found, so the rest of the archive is not unpacked. An
        // empty list of names ends here at once with an empty result and no error.
        if (result.extracted.size() == job.names.size())
            break;
        archive_entry *entry = nullptr;
        const int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // libarchive's codes are negative and fall with severity, so a mere warning still gives a
        // usable entry and only failures worse than that end the run.
        if (rc < ARCHIVE_WARN)
            return fail(QStringLiteral("アーカイブを読めません: ") + archiveErrorText(reader.get()));
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            continue;
        const QString path = archiveEntryPath(entry);
        if (!archiveEntryPathIsSafe(path))
            continue;
        const QString name = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
        if (!job.names.contains(name) || result.extracted.contains(name))
            continue;
        // A declared size over the limit is refused before `started` is called or a file is
        // opened. Entries without a declared size are caught by the running total below.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > job.maxEntryBytes)
            return fail(QStringLiteral("%1 が大きすぎます（%2 バイト）").arg(name).arg(archive_entry_size(entry)));
        if (started)
            started(name);
        auto copy = std::make_unique<QSaveFile>(folder.filePath(name));
        if (!copy->open(QIODevice::WriteOnly))
            return fail(name + QStringLiteral(" を書けません: ") + copy->errorString());
        qint64 total = 0;
        qint64 reported = 0;
        for (;;) {
            if (stop.load())
                return fail(QStringLiteral("やめました。"));
            const la_ssize_t n = archive_read_data(reader.get(), block.data(), block.size());
            if (n == 0)
                break;
            if (n < 0)
                return fail(QStringLiteral("アーカイブを読めません: ") + archiveErrorText(reader.get()));
            total += n;
            // The header's size may lie; what is written counts.
            if (total > job.maxEntryBytes)
                return fail(QStringLiteral("%1 が大きすぎます（%2 バイトを超えています）").arg(name).arg(job.maxEntryBytes));
            if (copy->write(block.data(), n) != n)
                return fail(name + QStringLiteral(" を書けません: ") + copy->errorString());
            // `reported` holds the total at the last call, so `written` fires once at least 4 MiB
            // more has been copied, not on each block.
            if (written && total - reported >= kArchiveReportEveryBytes) {
                reported = total;
                written();
            }
        }
        result.extracted << name;
        copies.push_back(std::move(copy));
    }
    for (const QString &name : job.names)
        if (!result.extracted.contains(name))
            result.missing << name;
    // Leaving here destroys the QSaveFile objects, and one destroyed without a commit discards its
    // temporary file.
    if (!result.missing.isEmpty())
        return result; // the copies go uncommitted
    for (const std::unique_ptr<QSaveFile> &copy : copies) {
        if (!copy->commit())
            return fail(copy->fileName() + QStringLiteral(" を置けません: ") + copy->errorString());
        makeOwnerExecutable(copy->fileName());
    }
    return result;
}
