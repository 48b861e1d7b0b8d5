#include "PrivateFile.h"

#include <sys/stat.h>

namespace platform {

bool openToOtherAccounts(const std::string &path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return (st.st_mode & 077) != 0;
}

} // namespace platform
