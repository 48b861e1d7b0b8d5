#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProcessOwner
{
    std::string domain;
    std::string user;
};

/// The account that runs a process: the user name of its real uid, and the host name as domain (on
/// Windows the account and domain of the process token's user).
bool GetProcessOwner(long processId, ProcessOwner &owner);

/// Ends the other processes of this account whose executable file name equals `exeName` ignoring
/// ASCII case. Never the current process nor any process whose parent chain leads to it. The walk
/// stops at the first matching process whose owner cannot be read. Answers the last termination's
/// success. With `onlyFolder` given, only processes whose executable lies in that folder count (the
/// instance scope of tests, whose programs run side by side from folders of their own).
bool KillStaleInstances(const std::string &exeName, const std::string &onlyFolder = {});

/// Ids of the processes whose parent is `pid`.
std::vector<long> ChildProcesses(long pid);
/// Ids of the processes below `pid`: its children, theirs, and so on, from one look at the process
/// table.
std::vector<long> DescendantProcesses(long pid);
/// Whether a process is the first of a process namespace of its own (its id there is 1): the init a
/// sandbox starts to reap the children of what it runs. Windows: false (no such namespaces).
bool IsNamespaceInit(long pid);
/// The command line of a process as the system keeps it (its arguments, each ended by a NUL byte);
/// empty when the process is gone or cannot be read. Windows: empty (nothing there asks).
std::string ProcessCommandLine(long pid);

/// The built-in executable name plus this platform's executable suffix.
std::string executableFileName(const std::string &baseName);

} // namespace platform
