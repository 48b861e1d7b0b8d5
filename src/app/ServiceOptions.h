#pragma once

#include "SoapOptions.h"

#include <QString>

/// The service clients' options from the extra section of "Settings.ini" next to the program. An empty
/// "ShortLinkHost" gives the host (and port) of `businessBaseUrl`.
services::SoapOptions ServiceOptionsFromSettings(const QString &businessBaseUrl = QString());
