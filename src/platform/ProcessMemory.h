#pragma once

#include <QtGlobal>

#include <optional>

namespace platform {

/// Resident memory of a process in bytes; nullopt when the process is gone or cannot be read.
std::optional<qint64> residentBytes(qint64 pid);

} // namespace platform
