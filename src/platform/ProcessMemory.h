#pragma once

#include <optional>

namespace platform {

/// Resident memory of a process in bytes (the working set on Windows); nullopt when the process is
/// gone or cannot be read. `long long` is qint64 on every platform Qt supports.
std::optional<long long> residentBytes(long long pid);

} // namespace platform
