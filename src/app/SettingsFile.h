#pragma once

#include <QString>
#include <QStringList>

namespace platform {
class IniFile;
}

/// Reading and writing the values of section "Settings" of "Settings.ini" that need more than a
/// plain key: the protected password and the check for values a line-based file cannot hold.
namespace SettingsFile {

inline constexpr const char *kSection = "Settings";

struct StoredPassword
{
    QString plain;         // empty when the stored value does not open
    bool unreadable = false;
};

/// Reads "Password": a protected value is opened with this account's key; a value without the
/// marker is taken as a plain password.
StoredPassword readPassword(const platform::IniFile &ini);

/// Writes "Password" protected. Throws std::runtime_error when it cannot.
void writePassword(platform::IniFile &ini, const QString &plain);

/// True when a value would break the file's lines (CR, LF or NUL).
bool holdsLineBreak(const QString &value);

/// A settings file that holds bytes but yields no key at all would be replaced by the first write:
/// it is copied aside first as "<file>.unreadable-<yyyyMMdd-HHmmss>". Answers the copy's path, or
/// empty when none was needed; throws std::runtime_error when the copy could not be made.
QString setAsideUnreadable(const QString &path);

/// Tells the operator once per run that the stored password could not be opened.
void tellPasswordUnreadableOnce();

} // namespace SettingsFile
