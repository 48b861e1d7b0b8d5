#pragma once

#include <QString>
#include <QTemporaryDir>

/// A fresh temporary folder for one test, removed afterwards (kept when DOVRELAY_KEEP_TEMP is set).
class TempDir
{
public:
    TempDir();
    const QString &path() const { return m_path; }
    /// Absolute path of a file inside the folder.
    QString file(const QString &name) const;
    /// Writes bytes to a file inside the folder and answers its path.
    QString write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};
