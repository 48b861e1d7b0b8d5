#pragma once

#include "ConsoleDataSource.h"

#include <QByteArray>

/// The counters of the sender as the body of GET /metrics.
namespace ConsoleMetrics {

QByteArray render(const ConsoleCounters &counters);

} // namespace ConsoleMetrics
