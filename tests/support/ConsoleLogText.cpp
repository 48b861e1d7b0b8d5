/*
 * Collects the matching files, sorts them by full path and joins their contents; a file that
 * cannot be opened adds nothing.
 */
#include "ConsoleLogText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

QString consoleLogText(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("ConsoleMessage*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // QDirIterator promises no order, so the sort sets it.
    files.sort();
    QString text;
    for (const QString &name : files) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll()); // the log is written in ASCII
    }
    return text;
}
