/*
 * Asks Windows for the path of the running module and splits or joins paths as text. The folder
 * split looks for "/" only, so it depends on the separators that fromWidePath returns.
 */
#include "ExecutablePath.h"

#include "Win32Text.h"

#include <windows.h>

#include <stdexcept>

namespace platform {

std::string executablePath()
{
    // The buffer grows until the whole path fits: paths beyond MAX_PATH are cut otherwise.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            throw std::runtime_error("cannot read the executable path from the system");
        // A result equal to the buffer size means the path was cut; a smaller one is the length
        // without the terminator.
        if (n < buf.size()) {
            buf.resize(n);
            return win::fromWidePath(buf);
        }
        // The sizes run 260, 520 and so on to 33280 and 66560; the last is still tried before this
        // throws.
        if (buf.size() > 65536)
            throw std::runtime_error("the executable path is longer than the system allows");
        buf.resize(buf.size() * 2);
    }
}

std::string executableDir()
{
    const std::string path = executablePath();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string joinPath(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    std::string tail = name;
    while (!tail.empty() && (tail.front() == '/' || tail.front() == '\\'))
        tail.erase(0, 1);
    return dir.back() == '/' || dir.back() == '\\' ? dir + tail : dir + "/" + tail;
}

} // namespace platform
