/*
 * Asks the C runtime whether stdout's descriptor is a character device.
 */
#include "Terminal.h"

#include <cstdio>
#include <io.h>

namespace platform {

bool StdoutIsTerminal()
{
    return ::_isatty(::_fileno(stdout)) != 0;
}

} // namespace platform
