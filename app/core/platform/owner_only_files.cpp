/*
 * Takes group and other permission bits off a folder tree, judging each entry by its own status
 * and not by a link's target. The background form walks its roots one after another in a single
 * pool task and logs the total only if something changed. On Windows the walk does nothing and
 * reports 0.
 */
#include "owner_only_files.h"

#include "core/log.h"

#include <QFile>
#include <QThreadPool>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;

// True when the entry's rights changed.
bool keepToOwner(const fs::path &path, const fs::file_status &status)
{
    // fs::permissions follows links, so a link let through here would have its target changed. An
    // entry without such bits is not counted: 0644 becomes 0600 and counts, 0600 does not.
    if (fs::is_symlink(status) || (status.permissions() & kOthers) == fs::perms::none)
        return false;
    std::error_code error;
    fs::permissions(path, kOthers, fs::perm_options::remove, error);
    return !error;
}

} // namespace

int OwnerOnlyFiles::tighten(const QString &root)
{
#ifdef Q_OS_WIN
    Q_UNUSED(root);
    return 0;
#else
    const fs::path top(QFile::encodeName(root).toStdString());
    std::error_code error;
    const fs::file_status topStatus = fs::symlink_status(top, error);
    if (error || !fs::exists(topStatus))
        return 0;
    int changed = keepToOwner(top, topStatus) ? 1 : 0;
    if (!fs::is_directory(topStatus))
        return changed;
    // Folders are walked, not links to them; an unreadable folder is skipped, not the walk.
    fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error);
    // An error from increment ends the walk, while statusError covers one entry alone, so an entry
    // that vanishes midway is passed over.
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (!statusError && keepToOwner(it->path(), status))
            ++changed;
    }
    return changed;
#endif
}

void OwnerOnlyFiles::tightenInBackground(const QStringList &roots)
{
    QThreadPool::globalInstance()->start([roots] {
        int changed = 0;
        for (const QString &root : roots)
            if (!root.isEmpty())
                changed += tighten(root);
        if (changed > 0)
            palvoLog("Files", QStringLiteral("kept %1 files and folders to their owner").arg(changed));
    });
}
