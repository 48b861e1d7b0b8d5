/*
 * Maps the lock name to a file in the private runtime folder and holds an exclusive flock on it.
 * The lock belongs to the open descriptor, not to the file's existence, so a file left by an
 * earlier run blocks nothing.
 */
#include "InstanceLock.h"

#include "ExecutablePath.h"
#include "UserFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string InstanceLock::lockFilePath(const std::string &name)
{
    const std::string dir = privateRuntimeDir();
    return dir.empty() ? std::string() : joinPath(dir, name + ".lock");
}

InstanceLock::Result InstanceLock::acquire(const std::string &name)
{
    const std::string path = lockFilePath(name);
    if (path.empty())
        return Result::NoHandle;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::NoHandle;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close() can change errno; only EWOULDBLOCK means that someone else holds
        // the lock.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? Result::AlreadyExists : Result::NoHandle;
    }
    // The descriptor stays open on purpose: the lock lives as long as the process.
    return Result::Acquired;
}

} // namespace platform
