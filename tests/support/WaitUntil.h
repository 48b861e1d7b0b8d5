#pragma once

#include <functional>

/// Runs the event loop until `done` holds or `ms` pass; answers whether it held. Objects handed to
/// deleteLater() meanwhile are deleted, as the program's own event loop would do.
bool waitUntil(const std::function<bool()> &done, int ms = 20000);
