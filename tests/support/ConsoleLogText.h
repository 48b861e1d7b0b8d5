#pragma once

#include <QString>

/// Every console log file ("ConsoleMessage*.log") in `folder` and the folders below it, in name order
/// (the names hold the hour, so this is the order of writing), as one text.
QString consoleLogText(const QString &folder);
