/*
 * Wraps a QTemporaryDir, which owns the folder, with helpers that take names relative to it.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempDir::TempDir() : m_dir(QDir::tempPath() + "/dovrelay-test-XXXXXX")
{
    m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("DOVRELAY_KEEP_TEMP"));
    m_path = m_dir.path();
}

QString TempDir::file(const QString &name) const
{
    return m_path + "/" + name;
}

QString TempDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    // QFile creates no folders, so a name like "a/b.txt" needs "a" made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QByteArray TempDir::read(const QString &name) const
{
    QFile f(file(name));
    // A missing file and an empty one read the same.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
