#pragma once

#include <string>

namespace platform {

/// Full path of the running executable, read from the system (never from argv or the current folder).
std::string executablePath();

/// Folder of the executable, always ending in "/".
std::string executableDir();

/// Joins a folder and a file name with exactly one "/" between them.
std::string joinPath(const std::string &dir, const std::string &name);

} // namespace platform
