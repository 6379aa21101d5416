/*
 * Reads, writes, renames and deletes files below one root folder without following symbolic links
 * found there. Paths are relative to the root: openParent() walks them folder by folder on
 * descriptors, and the public operations then act on the last name inside the folder it returns.
 * write() builds on create() and rename() so that readers see either the old contents or the new.
 * Two recursive helpers tighten permissions and delete whole trees.
 */
#include "store_files.h"

#include "secrets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace palvo::service {

namespace {

// Empty parts are kept on purpose: "a//b" gives "a", "" and "b", and a leading slash gives an
// empty first part. plainName() can then reject such paths. The result has at least one part, even
// for an empty path.
std::vector<std::string> split(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// Refusing ".." stops a path from climbing above the root. It also drops the "." and ".." entries
// that readdir() returns, which would otherwise make the recursion loop.
bool plainName(const std::string &name) { return !name.empty() && name != "." && name != ".."; }

void reportRefusal(int dir, const std::string &name, const std::string &path)
{
    // The lookup below may change errno, while callers still test it for ENOENT after this
    // returns.
    const int saved = errno;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        std::cerr << "[Service] refusing the symbolic link at " << path << std::endl;
    errno = saved;
}

// Works as far as it can: entries that cannot be examined or opened are skipped without an error.
void tightenAt(int dir, int depth)
{
    if (depth > 32)
        return;
    // closedir() closes the descriptor given to fdopendir(), but dir belongs to the caller, so a
    // duplicate is handed over.
    const int copy = ::dup(dir);
    DIR *listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!plainName(name))
            continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // The mode is set before opening, so a folder its owner could not read becomes readable
        // first. Symbolic links match neither branch and stay untouched.
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(dir, name.c_str(), 0700, 0);
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                tightenAt(sub, depth + 1);
                ::close(sub);
            }
        } else if (S_ISREG(st.st_mode)) {
            ::fchmodat(dir, name.c_str(), 0600, 0);
        }
    }
    ::closedir(listing);
}

// True means that nothing is left under the name, which includes the case where it was not there
// to begin with.
bool removeTreeAt(int parent, const std::string &name, int depth)
{
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // Links are unlinked rather than entered. Beyond 32 levels a folder gets here too, where a
    // plain unlink fails on it, so the caller hears that the tree was not removed.
    if (!S_ISDIR(st.st_mode) || depth > 32)
        return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
    const int dir = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    // From here the listing owns dir and closedir() closes it; only the failure branch has to
    // close it by hand.
    DIR *listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return false;
    }
    // The names are gathered first because deleting entries during readdir() can make it miss
    // some.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(listing))
        if (plainName(entry->d_name))
            names.emplace_back(entry->d_name);
    bool ok = true;
    // The recursive call stands left of &&, so the remaining children are still tried after one
    // has failed.
    for (const auto &child : names)
        ok = removeTreeAt(::dirfd(listing), child, depth + 1) && ok;
    ::closedir(listing);
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

} // namespace

StoreFiles::StoreFiles(const std::filesystem::path &root)
{
    // Later operations start from this descriptor, so they keep reaching the same folder even if
    // its path is renamed.
    m_root = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_root < 0)
        throw std::runtime_error("cannot open the store " + root.string() + ": " + std::strerror(errno));
    ::fchmod(m_root, 0700);
}

StoreFiles::~StoreFiles()
{
    if (m_root >= 0)
        ::close(m_root);
}

// Returns a descriptor that the caller must close, or -1. For "shares/abc.json" it is the shares
// folder, and name receives "abc.json".
int StoreFiles::openParent(const std::string &path, bool make, std::string *name) const
{
    const auto parts = split(path);
    for (const auto &p : parts)
        if (!plainName(p))
            return -1;
    // A duplicate lets the loop close each folder it leaves without ever closing m_root.
    int dir = ::dup(m_root);
    std::string walked;
    for (std::size_t i = 0; i + 1 < parts.size() && dir >= 0; ++i) {
        walked += (walked.empty() ? "" : "/") + parts[i];
        // O_NOFOLLOW guards only the last component of a path, so the folders are opened one at a
        // time.
        int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            ::mkdirat(dir, parts[i].c_str(), 0700);
            // The result of mkdirat() is not needed: if another thread made the folder first, this
            // open succeeds all the same.
            next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            reportRefusal(dir, parts[i], walked);
        ::close(dir);
        dir = next;
    }
    *name = parts.back();
    return dir;
}

int StoreFiles::openRead(const std::string &path) const
{
    std::string name;
    const int dir = openParent(path, false, &name);
    if (dir < 0)
        return -1;
    // Non-blocking, so that a planted pipe cannot hold the caller; a regular file ignores it.
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        reportRefusal(dir, name, path);
    ::close(dir);
    struct stat st {};
    // The check uses the open descriptor, so it applies to the very file that will be read,
    // whatever happens to the name meanwhile.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Device and inode identify the file itself, so a hard link under another name is recognised
    // as well.
    if (m_hasForbidden && st.st_dev == m_forbiddenDev && st.st_ino == m_forbiddenIno) {
        std::cerr << "[Service] refusing to open the signing key as " << path << std::endl;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int StoreFiles::create(const std::string &path) const
{
    std::string name;
    const int dir = openParent(path, true, &name);
    if (dir < 0)
        return -1;
    // The mode given here applies only to a file being created, so the fchmod() below also covers
    // one that already existed, whose contents O_TRUNC drops. With O_NONBLOCK, opening a pipe that
    // has no reader fails instead of waiting.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        reportRefusal(dir, name, path);
    ::close(dir);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::fchmod(fd, 0600);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool StoreFiles::rename(const std::string &from, const std::string &to) const
{
    std::string fromName, toName;
    const int fromDir = openParent(from, false, &fromName);
    // The source folder must already exist, while missing folders on the target side are created.
    // renameat() replaces an existing target in one step.
    const int toDir = fromDir < 0 ? -1 : openParent(to, true, &toName);
    const bool ok = toDir >= 0 && ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0;
    if (fromDir >= 0)
        ::close(fromDir);
    if (toDir >= 0)
        ::close(toDir);
    return ok;
}

bool StoreFiles::remove(const std::string &path) const
{
    std::string name;
    const int dir = openParent(path, false, &name);
    // A missing parent folder means the file is gone already, which counts as success.
    if (dir < 0)
        return errno == ENOENT;
    // unlinkat takes a planted link away without touching what it points to.
    const bool ok = ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
    ::close(dir);
    return ok;
}

bool StoreFiles::removeTree(const std::string &path) const
{
    std::string name;
    const int dir = openParent(path, false, &name);
    if (dir < 0)
        return errno == ENOENT;
    const bool ok = removeTreeAt(dir, name, 0);
    ::close(dir);
    return ok;
}

std::optional<std::string> StoreFiles::read(const std::string &path, std::size_t maxBytes) const
{
    const int fd = openRead(path);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[64 * 1024];
    ssize_t n = 0;
    // Reading stops soon after the limit is passed, so a huge file costs at most about one extra
    // buffer of memory.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && out.size() <= maxBytes)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // A file over the limit is refused as a whole, never returned cut short.
    if (n < 0 || out.size() > maxBytes)
        return std::nullopt;
    return out;
}

bool StoreFiles::write(const std::string &path, std::string_view data) const
{
    // The random part, 12 hex digits from 6 bytes, keeps parallel writers of one path apart.
    // Staying in the same folder keeps the rename within one file system.
    const std::string part = path + "." + randomHex(6) + ".part";
    const int fd = create(part);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    // write() may accept only part of the data, so the loop continues from where it stopped.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // close() comes first in the condition so that it runs even after a short write, and an error
    // it reports counts as a failed write.
    const bool written = ::close(fd) == 0 && done == data.size();
    if (!written || !rename(part, path)) {
        remove(part);
        return false;
    }
    return true;
}

void StoreFiles::forbid(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    // One file is remembered at a time, so a later call replaces the earlier one. openRead()
    // compares against this pair.
    m_forbiddenDev = st.st_dev;
    m_forbiddenIno = st.st_ino;
    m_hasForbidden = true;
}

void StoreFiles::tighten() const
{
    ::fchmod(m_root, 0700);
    tightenAt(m_root, 0);
}

} // namespace palvo::service
