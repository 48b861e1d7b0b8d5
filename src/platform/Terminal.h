#pragma once

namespace platform {

/// Standard output goes to a terminal (not to a file, a pipe or the system's journal).
bool StdoutIsTerminal();

} // namespace platform
