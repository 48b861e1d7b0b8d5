#pragma once

/// The program's main block: single-instance rule, runtime configuration and start, stale instances,
/// style, the two windows and the message loop. Answers the process exit code.
int RunDovrelay(int argc, char **argv);

/// The name of the system-wide single-instance lock.
inline constexpr const char *kInstanceMutexName = "{10D1E46A-F7A5-4C91-A93C-2EA3C9D8D66C}";
