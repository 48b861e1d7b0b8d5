#pragma once

#include <functional>

class QObject;

namespace platform {

/// From now on the system's requests to end the program (SIGTERM, SIGINT and SIGHUP here; Ctrl+C and
/// Ctrl+Break on a Windows console) no longer end it at once: each one calls `onStop` on the thread of
/// `context` (the event loop's), which closes the program in order. `onStop` goes with `context`.
/// False when they could not be caught; they then end the program as before.
bool CatchStopRequests(QObject *context, std::function<void()> onStop);

} // namespace platform
