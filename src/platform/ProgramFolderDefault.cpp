#include "ProgramFolder.h"

#include "ExecutablePath.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace platform {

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
