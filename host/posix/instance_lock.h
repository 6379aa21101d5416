#pragma once

#include <string>

// The single-instance lock: a lock file that every running instance holds
// shared until it ends, so a launch can tell whether another one runs.
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // True when another process holds the lock. A launch that finds it free
    // becomes a holder at once; a file that cannot be opened counts as free.
    bool acquire(const std::string &path);

    // A launch that found the lock held and goes on as a further instance
    // becomes a holder too. While it only searches it holds nothing, so an
    // instance that comes up meanwhile is not taken for a second one.
    void join();

private:
    int m_fd = -1;
};
