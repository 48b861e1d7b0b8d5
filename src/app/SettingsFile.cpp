#include "SettingsFile.h"

#include "Dialogs.h"
#include "IniFile.h"
#include "SecretStore.h"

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
