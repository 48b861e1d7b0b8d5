/*
 * Picks the folder for the program's files, with the write test supplied by the caller.
 */
#include "ProgramFolder.h"

#include "UserFolders.h"

namespace platform {

namespace {

std::string withSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

std::string programDataDir(const std::string &exeDir,
                           const std::function<bool(const std::string &)> &isWritable,
                           const std::string &dataDir)
{
    // The system folder test comes first because root would pass the write test there.
    if (!systemFolder(exeDir) && isWritable(exeDir))
        return withSlash(exeDir);
    makeFolders(dataDir, 0700);
    return withSlash(dataDir);
}

} // namespace platform
