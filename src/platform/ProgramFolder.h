#pragma once

#include <functional>
#include <string>

namespace platform {

/// True when files can be created in `dir` by this process.
bool folderWritable(const std::string &dir);

/// True for the system's program folders (/usr/..., /bin, /sbin, /lib...; on Windows the Program
/// Files folders and the Windows folder).
bool systemFolder(const std::string &dir);

/// The folder of the program's files, ending in "/": `exeDir` when `isWritable(exeDir)` and it is no
/// system folder (the portable layout), else `dataDir` (a system install, also when run as root),
/// created mode 0700 when missing. The file names are the same in both.
std::string programDataDir(const std::string &exeDir,
                           const std::function<bool(const std::string &)> &isWritable,
                           const std::string &dataDir);

/// The running program's folder: its executable's folder when writable, else the account's
/// QStandardPaths::AppDataLocation.
std::string programDataDir();

} // namespace platform
