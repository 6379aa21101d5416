#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstanceLock::acquire(const std::string &path)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return false;
    // Exclusive succeeds only when nobody holds it; then stay as one shared
    // holder among the instances to come.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(m_fd, LOCK_SH);
        return false;
    }
    return true;
}

void InstanceLock::join()
{
    // Fails only while some process holds it exclusively; then this instance
    // simply runs without being counted.
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_SH | LOCK_NB);
}
