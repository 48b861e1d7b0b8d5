#pragma once

#include "EmbeddedEngine.h"

#include <QString>

/// The embedded engine: the one linked into this program (tests) or else the one its module holds,
/// loaded on the first call. nullptr when the module cannot be loaded; `error` then says why.
EmbeddedEngine *LoadEmbeddedEngine(QString *error = nullptr);
/// The engine when it has been loaded or is linked in, else nullptr (asking loads no module).
EmbeddedEngine *LoadedEmbeddedEngine();
/// Makes `engine` this process's embedded engine: the engine's own code calls it as it is loaded
/// (the module) or as the program starts (linked in).
void ProvideEmbeddedEngine(EmbeddedEngine *engine);
