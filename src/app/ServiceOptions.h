#pragma once

#include "SoapOptions.h"

/// The service clients' options from the extra section of "Settings.ini" next to the program.
services::SoapOptions ServiceOptionsFromSettings();
