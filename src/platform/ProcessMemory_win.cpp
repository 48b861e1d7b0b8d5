#include "ProcessMemory.h"

#include <windows.h>
#include <psapi.h>

namespace platform {

std::optional<long long> residentBytes(long long pid)
{
    if (pid <= 0 || pid > 0xFFFFFFFFLL)
        return std::nullopt;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return std::nullopt;
    PROCESS_MEMORY_COUNTERS counters {};
    counters.cb = sizeof counters;
    DWORD exitCode = 0;
    // A handle keeps an ended process's object alive: only a running one has a working set.
    const bool ok = ::GetProcessMemoryInfo(process, &counters, sizeof counters) &&
                    ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    ::CloseHandle(process);
    return ok ? std::optional<long long>(static_cast<long long>(counters.WorkingSetSize)) : std::nullopt;
}

} // namespace platform
