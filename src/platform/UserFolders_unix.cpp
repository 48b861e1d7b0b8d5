/*
 * Locates and creates the account's private folders, starting from the real uid and the account
 * database. The runtime folder is handed out after its type, owner and mode have been checked,
 * whether it existed before or was just made; the data folder is built level by level through
 * makeFolders.
 */
#include "UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

bool ownedPrivateDir(const std::string &path)
{
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link fails the directory test even if its target
    // would pass.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

std::string privateRuntimeDir()
{
    const std::string uid = std::to_string(::getuid());
    const std::string run = "/run/user/" + uid;
    if (ownedPrivateDir(run))
        return run;
    const std::string tmp = "/tmp/dovrelay-" + uid;
    // An existing entry is not an error yet; the check below decides whether it can be used.
    if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return ownedPrivateDir(tmp) ? tmp : std::string();
}

std::string userDataDir()
{
    std::string home;
    std::vector<char> buf(16384);
    passwd pw {};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        home = found->pw_dir;
    if (home.empty())
        home = "/tmp/dovrelay-home-" + std::to_string(::getuid());
    const std::string dir = home + "/.local/share/Dovrelay";
    makeFolders(dir, 0700);
    return dir;
}

bool makeFolders(const std::string &path, unsigned mode)
{
    if (path.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        // A trailing slash counts as the end: "/a/b/" creates "/a" with 0777 and "/a/b" with
        // `mode`, both reduced by the umask. Existing folders keep their mode.
        const bool last = pos == std::string::npos || pos + 1 == path.size();
        if (::mkdir(partial.c_str(), last ? mode : 0777) != 0 && errno != EEXIST)
            return false;
        if (last)
            break;
    }
    struct stat st {};
    // EEXIST is also reported for a plain file, so the result rests on what the path really is.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
