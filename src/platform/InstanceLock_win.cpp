#include "InstanceLock.h"

#include "Win32Text.h"

#include <windows.h>

namespace platform {

std::string InstanceLock::lockFilePath(const std::string &)
{
    return {}; // a named mutex: no file stands for it
}

InstanceLock::Result InstanceLock::acquire(const std::string &name)
{
    // Not inheritable (no security attributes): a child never keeps the name alive.
    ::SetLastError(ERROR_SUCCESS);
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, win::toWide(name).c_str());
    if (!mutex)
        return Result::NoHandle;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Not ours: a handle kept here would keep the name alive after the running sender ends.
        ::CloseHandle(mutex);
        return Result::AlreadyExists;
    }
    // The handle stays open on purpose: the system drops the mutex when the process ends.
    return Result::Acquired;
}

} // namespace platform
