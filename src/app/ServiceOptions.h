#pragma once

#include "SoapOptions.h"

#include <QString>

class ProgramSettings;

/// The service clients' options from the extra section of "Settings.ini". An empty "ShortLinkHost"
/// gives the host (and port) of `businessBaseUrl`.
services::SoapOptions ServiceOptionsFrom(const ProgramSettings &extra, const QString &businessBaseUrl = QString());

/// A proxy password typed into "Settings.ini" in clear is stored protected from its first use on.
void ProtectTypedProxyPassword(const QString &programDir, const ProgramSettings &extra);
