#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>


namespace platform {

class UserRegistryKey;

/// The current user's key "SOFTWARE\Talvesco\WhatsApp": the registry on Windows (a Boolean as
/// REG_DWORD, text as REG_SZ, the date-time as 8 bytes of REG_BINARY), QSettings' per-user
/// configuration file on Unix.
class UserRegistry
{
public:
    UserRegistry();
    ~UserRegistry();

    void WriteBool(const QString &name, bool value);
    void WriteString(const QString &name, const QString &value);
    /// A date-time kept as the 8-byte value Windows programs store: days since 30 December 1899 as
    /// a 64-bit float, the fraction being the local time of day.
    void WriteDateTime(const QString &name, const QDateTime &value);
    std::optional<QDateTime> ReadDateTime(const QString &name) const;
    bool ValueExists(const QString &name) const;
    QVariant Value(const QString &name) const;

    static double ToOleDate(const QDateTime &value);
    static QDateTime FromOleDate(double days);

private:
    std::unique_ptr<UserRegistryKey> m_key;
};

} // namespace platform
