#pragma once

#include <string>

namespace platform {

/// The single-instance rule of one account: the named mutex on Windows (CreateMutexW), an exclusive
/// lock on a file named after it on Unix.
class InstanceLock
{
public:
    enum class Result { Acquired, AlreadyExists, NoHandle };

    /// Takes the lock named `name` for the rest of the process's life. The system drops it when the
    /// process ends, so it is never released explicitly. Child processes do not inherit it.
    static Result acquire(const std::string &name);

    /// The lock file that stands for `name` (in the per-user private folder); empty on Windows.
    static std::string lockFilePath(const std::string &name);
};

} // namespace platform
