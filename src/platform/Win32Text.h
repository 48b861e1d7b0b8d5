#pragma once

#include <string>

namespace platform::win {

/// UTF-8 to UTF-16 and back, as the wide Windows calls want them.
std::wstring toWide(const std::string &utf8);
std::string fromWide(const std::wstring &wide);

/// A path for the wide file calls: backslashes, and the "\\?\" form for long absolute paths so
/// that MAX_PATH does not cut them.
std::wstring widePath(const std::string &utf8);

/// A path the system gave, as the program writes paths: "/" separators, no "\\?\" prefix.
std::string fromWidePath(std::wstring wide);

/// The system's text for an error code.
std::string errorText(unsigned long code);

} // namespace platform::win
