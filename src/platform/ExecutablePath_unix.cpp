/*
 * Resolves the program's own location through the /proc link and does the plain text work of
 * splitting and joining paths.
 */
#include "ExecutablePath.h"

#include <limits.h>
#include <unistd.h>

#include <stdexcept>

namespace platform {

std::string executablePath()
{
    char buf[PATH_MAX + 1];
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0)
        throw std::runtime_error("cannot read the executable path from /proc/self/exe");
    return std::string(buf, static_cast<size_t>(n));
}

std::string executableDir()
{
    const std::string path = executablePath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string joinPath(const std::string &dir, const std::string &name)
{
    // Without a folder no "/" is put in front, so a relative name stays relative.
    if (dir.empty())
        return name;
    std::string tail = name;
    while (!tail.empty() && tail.front() == '/')
        tail.erase(0, 1);
    return dir.back() == '/' ? dir + tail : dir + "/" + tail;
}

} // namespace platform
