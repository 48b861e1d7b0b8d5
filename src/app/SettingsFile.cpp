#include "SettingsFile.h"

#include "Dialogs.h"
#include "IniFile.h"
#include "SecretStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace SettingsFile {

StoredPassword readPassword(const platform::IniFile &ini)
{
    const std::string stored = ini.readString(kSection, "Password", "");
    const auto plain = platform::SecretStore::forCurrentUser().unprotect(stored);
    if (!plain)
        return {QString(), true};
    return {QString::fromStdString(*plain), false};
}

void writePassword(platform::IniFile &ini, const QString &plain)
{
    ini.writeString(kSection, "Password", platform::SecretStore::forCurrentUser().protect(plain.toStdString()));
}

bool holdsLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0));
}

QString setAsideUnreadable(const QString &path)
{
    const platform::IniFile ini(path.toStdString());
    if (!ini.readable() || ini.hasAnyKey())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll().trimmed().isEmpty())
        return {}; // missing or blank: nothing to lose
    file.close();
    const QString base = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = base;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::copy(path, copy))
        throw std::runtime_error(
            (QFileInfo(path).fileName() + " holds no readable setting and could not be copied aside to " + copy)
                .toStdString());
    return copy;
}

void tellPasswordUnreadableOnce()
{
    static bool told = false;
    if (told)
        return;
    told = true;
    Dialogs::Request r;
    r.icon = QMessageBox::Warning;
    r.text = QStringLiteral("The password stored in Settings.ini cannot be opened by this account (another "
                            "account, a lost key or a changed file). It is used as empty until a new password "
                            "is given; the stored value is kept as it is.");
    Dialogs::show(r);
}

} // namespace SettingsFile
