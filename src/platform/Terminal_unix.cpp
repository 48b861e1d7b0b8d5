/*
 * Asks isatty about the standard output descriptor; errors count as no terminal.
 */
#include "Terminal.h"

#include <unistd.h>

namespace platform {

bool StdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace platform
