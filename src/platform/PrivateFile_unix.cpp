/*
 * Each question takes one stat call, which follows symbolic links; a path that cannot be examined
 * gives false in both.
 */
#include "PrivateFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool openToOtherAccounts(const std::string &path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Mode 0640 leaves 040, so true; mode 0600 leaves 0.
    return (st.st_mode & 077) != 0;
}

bool ownedByThisAccount(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

} // namespace platform
