/*
 * Builds zip or tar files from a list of items, and reads files back whole. writeToolArchive takes
 * the items in list order, writes each header and then any bytes, and stops at the first failure.
 * Its result is true only if the opening, every item and the close succeeded.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

// Archives as a tools host might publish them, written with libarchive.
struct ArchiveItem
{
    enum Kind { file, folder, symlink, hardlink };
    QByteArray path;
    QByteArray content; // a file's bytes; a link's target
    Kind kind = file;
};

enum class ArchiveKind { zip, tar };

// Stored without compression, so the size on disk is the size of the parts.
inline bool writeToolArchive(const QString &path, ArchiveKind kind, const QList<ArchiveItem> &items)
{
    archive *a = archive_write_new();
    if (kind == ArchiveKind::zip) {
        archive_write_set_format_zip(a);
        archive_write_zip_set_compression_store(a);
    } else {
        archive_write_set_format_pax_restricted(a);
    }
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ArchiveItem &item : items) {
        if (!ok)
            break;
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.constData());
        switch (item.kind) {
        case ArchiveItem::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            archive_entry_set_size(entry, item.content.size());
            break;
        case ArchiveItem::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveItem::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, item.content.constData());
            break;
        case ArchiveItem::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0755);
            // A hard link carries no bytes of its own: the entry is a regular file of size 0 that
            // names the path held in content.
            archive_entry_set_hardlink(entry, item.content.constData());
            archive_entry_set_size(entry, 0);
            break;
        }
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        // An empty file is complete with its header. For content "abc" the data call must report 3
        // bytes, or the item counts as failed.
        if (ok && item.kind == ArchiveItem::file && !item.content.isEmpty())
            ok = archive_write_data(a, item.content.constData(), size_t(item.content.size())) == item.content.size();
        archive_entry_free(entry);
    }
    // The close stands first in the condition so that it runs even after a failed item.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A file that can't be opened and an empty one both give an empty array.
inline QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
