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

std::string programDataDir(const std::string &exeDir, const std::function<bool(const std::string &)> &isWritable,
                           const std::string &dataDir)
{
    if (isWritable(exeDir))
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
