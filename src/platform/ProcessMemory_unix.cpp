#include "ProcessMemory.h"

#include "WholeFile.h"

#include <sstream>
#include <string>

namespace platform {

std::optional<long long> residentBytes(long long pid)
{
    if (pid <= 0)
        return std::nullopt;
    // Read whole and at once: a stream would throw when the process ends during the read.
    std::string text;
    if (readWholeFile("/proc/" + std::to_string(pid) + "/status", text) != FileRead::Read)
        return std::nullopt;
    std::istringstream status(text);
    // "VmRSS:     123456 kB"
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(6));
        long long kb = 0;
        if (!(fields >> kb))
            return std::nullopt;
        return kb * 1024;
    }
    return std::nullopt;
}

} // namespace platform
