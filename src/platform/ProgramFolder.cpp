#include "ProgramFolder.h"

#include "ExecutablePath.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <unistd.h>

namespace platform {

namespace {

std::string withSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

bool folderWritable(const std::string &dir)
{
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool systemFolder(const std::string &dir)
{
    // Where packages put programs: writable for root, yet no place for one account's settings,
    // login and logs.
    const std::string d = withSlash(dir);
    for (const char *prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
        if (d.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string programDataDir(const std::string &exeDir,
                           const std::function<bool(const std::string &)> &isWritable,
                           const std::string &dataDir)
{
    if (!systemFolder(exeDir) && isWritable(exeDir))
        return withSlash(exeDir);
    makeFolders(dataDir, 0700);
    return withSlash(dataDir);
}

std::string programDataDir()
{
    // The data folder is named after the application; before the QApplication exists that name is
    // still empty, so it is set here to the one the program gives it later.
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("Dovrelay"));
    return programDataDir(executableDir(), folderWritable,
                          QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

} // namespace platform
