#include "SettingsFile.h"

#include "IniFile.h"
#include "SecretStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace SettingsFile {

std::optional<Values> read(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const platform::IniFile ini(path.toStdString());
    Values v;
    v.url = QString::fromStdString(ini.readString(kSection, "URL", ""));
    v.username = QString::fromStdString(ini.readString(kSection, "Username", ""));
    const StoredPassword pw = readPassword(ini);
    v.password = pw.plain;
    v.passwordUnreadable = pw.unreadable;
    v.entityId = ini.readInteger(kSection, "EntityID", 0);
    v.autoAdjustNumber = ini.readInteger(kSection, "AutoAdjustNumber", 1) == 1;
    v.delayKeyExists = ini.valueExists(kSection, "delayBetweenMessagesInSeconds");
    // A negative pause means no pause.
    if (v.delayKeyExists)
        v.delaySeconds = qMax(0, ini.readInteger(kSection, "delayBetweenMessagesInSeconds", 0));
    const QString port = QString::fromStdString(ini.readString(kSection, "ConsolePort", "0")).trimmed();
    bool ok = false;
    const uint number = port.isEmpty() ? 0 : port.toUInt(&ok);
    // A value that is no port keeps the console off rather than opening it somewhere unexpected.
    v.consolePortValid = port.isEmpty() || (ok && number <= 65535);
    v.consolePort = v.consolePortValid ? quint16(number) : 0;
    const QString address = QString::fromStdString(ini.readString(kSection, "ConsoleAddress", "")).trimmed();
    if (!address.isEmpty())
        v.consoleAddress = address;
    for (const QString &name :
         QString::fromStdString(ini.readString(kSection, "ConsoleHostNames", "")).split(QLatin1Char(',')))
        if (!name.trimmed().isEmpty())
            v.consoleHostNames << name.trimmed();
    v.consoleSessionIdleMinutes = qMax(1, ini.readInteger(kSection, "ConsoleSessionIdleMinutes", 30));
    v.consoleSessionHours = qMax(1, ini.readInteger(kSection, "ConsoleSessionHours", 12));
    return v;
}

void addMissingDelay(const QString &path)
{
    platform::IniFile ini(path.toStdString());
    ini.writeInteger(kSection, "delayBetweenMessagesInSeconds", 0);
}

void writeAccount(const QString &path, const QString &url, const QString &username,
                  const std::optional<QString> &password, std::optional<qint32> entityId)
{
    platform::IniFile ini(path.toStdString());
    ini.writeString(kSection, "URL", url.toStdString());
    ini.writeString(kSection, "Username", username.toStdString());
    // nullopt keeps the stored password, while an empty string replaces it.
    if (password)
        writePassword(ini, *password);
    if (entityId)
        ini.writeInteger(kSection, "EntityID", *entityId);
}

StoredPassword readPassword(const platform::IniFile &ini)
{
    const std::string stored = ini.readString(kSection, "Password", "");
    const auto plain = platform::SecretStore::forCurrentUser().unprotect(stored);
    // The flag lets a caller tell a value that did not open from a password that is really empty.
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
    // QFile::copy does not overwrite, so a free name is needed: a second copy within the same
    // second ends in "-2", a third in "-3".
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::copy(path, copy))
        throw std::runtime_error(
            (QFileInfo(path).fileName() + " holds no readable setting and could not be copied aside to " + copy)
                .toStdString());
    return copy;
}

QString passwordUnreadableNoticeOnce()
{
    static bool told = false;
    if (told)
        return {};
    // Set by the call itself, so ask only once a password has proved unreadable; an earlier call
    // would use up the notice.
    told = true;
    return QStringLiteral("The password stored in Settings.ini cannot be opened by this account (another "
                          "account, a lost key or a changed file). It is used as empty until a new password "
                          "is given; the stored value is kept as it is.");
}

} // namespace SettingsFile
