#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvo::service {

// The files inside the store, reached without following a symbolic link at any step: a link
// planted in the store fails the call (with a log line) instead of leading out of it. Paths are
// relative to the store and made of plain names ("blobs/<uid>/v_<id>.bin"). Thread-safe.
class StoreFiles {
public:
    explicit StoreFiles(const std::filesystem::path &root); // throws when the root cannot be opened
    ~StoreFiles();
    StoreFiles(const StoreFiles &) = delete;
    StoreFiles &operator=(const StoreFiles &) = delete;

    int openRead(const std::string &path) const;  // a regular file's descriptor, or -1
    int create(const std::string &path) const;    // new or emptied, 0600; folders made 0700; or -1
    bool rename(const std::string &from, const std::string &to) const;
    bool remove(const std::string &path) const;   // a missing file counts as removed
    bool removeTree(const std::string &path) const;
    std::optional<std::string> read(const std::string &path, std::size_t maxBytes) const;
    bool write(const std::string &path, std::string_view data) const; // whole, through a temporary

    // The file behind `fd` is never opened through this class (the signing key).
    void forbid(int fd);
    // Folders 0700 and files 0600 all through the store, whatever made them.
    void tighten() const;

private:
    // The folder that holds the last name of `path`, or -1; *name is that last name.
    int openParent(const std::string &path, bool make, std::string *name) const;

    int m_root = -1;
    std::atomic<bool> m_hasForbidden{false};
    dev_t m_forbiddenDev = 0;
    ino_t m_forbiddenIno = 0;
};

} // namespace palvo::service
