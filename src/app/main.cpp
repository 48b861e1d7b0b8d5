/*
 * Runs the program's main block and turns an escaping exception into a line on stderr and the
 * StartUpFailed exit code.
 */
#include "ExitCodes.h"
#include "StartUp.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    try {
        return RunDovrelay(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Dovrelay: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Dovrelay: unexpected failure during start-up\n");
    }
    return ToInt(ExitCode::StartUpFailed);
}
