#pragma once

#include "RelayCoreTestAccess.h"
#include "Tfrmmain.h"

#include <memory>

/// The main window over a core of its own, started as the program starts it. The core goes with
/// the window, after its widgets.
inline std::unique_ptr<Tfrmmain> windowOverNewCore()
{
    RelayCore *core = coreOverSettings().release();
    auto main = std::make_unique<Tfrmmain>(*core);
    core->setParent(main.get());
    core->Start();
    return main;
}
