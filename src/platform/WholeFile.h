#pragma once

#include <string>

namespace platform {

enum class FileRead { Read, Missing, Unreadable };

/// Reads a regular file whole. Missing: no such file or folder; Unreadable: it exists but cannot be
/// read (no rights, a folder, an I/O error).
FileRead readWholeFile(const std::string &path, std::string &out);

/// Replaces a file's content atomically: written in full to a temporary file in the same folder,
/// flushed, then renamed over the file (keeping its mode on Unix; on Windows the folder's
/// inherited ACL applies). Empty on success, else the reason.
std::string replaceWholeFile(const std::string &path, const std::string &bytes);

/// Appends bytes at the end of a file in one write, creating the file when missing, and closes it
/// again. False when it cannot be opened or written.
bool appendToFile(const std::string &path, const std::string &bytes);

} // namespace platform
