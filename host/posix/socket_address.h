#pragma once

#include <QString>

// A local socket's address that always fits the kernel's limit (107 bytes):
// the file's own path when it fits, otherwise the same file reached through a
// descriptor of its folder that this object holds open. Such a path is good
// only in this process and only while the object lives, so whoever binds or
// connects with it must not outlive it.
class SocketAddress
{
public:
    SocketAddress() = default;
    SocketAddress(const QString &folder, const QString &name);
    ~SocketAddress();
    SocketAddress(SocketAddress &&other) noexcept;
    SocketAddress &operator=(SocketAddress &&other) noexcept;
    SocketAddress(const SocketAddress &) = delete;
    SocketAddress &operator=(const SocketAddress &) = delete;

    // What to bind or connect to; empty when there is none.
    const QString &path() const { return m_path; }

private:
    int m_folderFd = -1;
    QString m_path;
};
