#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {
class IniFile;
}

/// Reading and writing section "Settings" of "Settings.ini": the one reader both windows use, the
/// protected password and the check for values a line-based file cannot hold.
namespace SettingsFile {

inline constexpr const char *kSection = "Settings";

/// The section's values with their read defaults.
struct Values
{
    QString url;
    QString username;
    QString password;
    qint32 entityId = 0;
    bool autoAdjustNumber = true; // "AutoAdjustNumber" = 1
    qint32 delaySeconds = 0;      // "delayBetweenMessagesInSeconds", never below 0
    bool delayKeyExists = false;
    bool passwordUnreadable = false;
    quint16 consolePort = 0;                          // "ConsolePort": 0 keeps the web console off
    QString consoleAddress = QStringLiteral("127.0.0.1"); // "ConsoleAddress"
    bool consolePortValid = true;                     // false: "ConsolePort" is no port number
    QStringList consoleHostNames;                     // "ConsoleHostNames": further names, comma-separated
    qint32 consoleSessionIdleMinutes = 30;            // "ConsoleSessionIdleMinutes" (at least 1)
    qint32 consoleSessionHours = 12;                  // "ConsoleSessionHours" (at least 1)
};

/// Reads the section of `path`; empty when the file does not exist.
std::optional<Values> read(const QString &path);

/// Writes "delayBetweenMessagesInSeconds" = 0. Throws std::runtime_error when it cannot.
void addMissingDelay(const QString &path);

/// Writes "URL", "Username" and, when given, "Password" (protected) and "EntityID", creating the
/// file when needed. Throws std::runtime_error when it cannot.
void writeAccount(const QString &path, const QString &url, const QString &username,
                  const std::optional<QString> &password, std::optional<qint32> entityId);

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

/// The text that tells the operator the stored password could not be opened; empty after the
/// first time in a run, so that it is told once.
QString passwordUnreadableNoticeOnce();

} // namespace SettingsFile
