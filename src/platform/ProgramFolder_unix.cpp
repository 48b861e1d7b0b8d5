#include "ProgramFolder.h"

#include <unistd.h>

namespace platform {

bool folderWritable(const std::string &dir)
{
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool systemFolder(const std::string &dir)
{
    // Where packages put programs: writable for root, yet no place for one account's settings,
    // login and logs.
    std::string d = dir;
    if (d.empty() || d.back() != '/')
        d += '/';
    for (const char *prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
        if (d.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace platform
