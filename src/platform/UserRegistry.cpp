/*
 * Maps Qt values onto the few kinds that the settings key can hold. Booleans become numbers,
 * strings become UTF-8 text, and date-times become a day count stored as eight raw bytes. Reading
 * goes through the kind reported by the key, so a value of an unexpected kind is told apart from a
 * missing one. Every instance opens the same key, so they share stored values.
 */
#include "UserRegistry.h"

#include "UserRegistryKey.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace platform {

namespace {
// Day 0 of the count; the conversions use its date part.
const QDateTime kOleEpoch(QDate(1899, 12, 30), QTime(0, 0));
}

UserRegistry::UserRegistry() : m_key(std::make_unique<UserRegistryKey>("Talvesco", "WhatsApp")) {}

// Defined here because unique_ptr needs the complete key type to delete it, and the header merely
// declares that type.
UserRegistry::~UserRegistry() = default;

// Value does not return a bool for this: it gives the number, or the text "1" or "0" where the
// store keeps numbers as text.
void UserRegistry::WriteBool(const QString &name, bool value)
{
    m_key->writeNumber(name.toStdString(), value ? 1 : 0);
}

void UserRegistry::WriteString(const QString &name, const QString &value)
{
    m_key->writeText(name.toStdString(), value.toStdString());
}

double UserRegistry::ToOleDate(const QDateTime &value)
{
    const QDateTime local = value.toLocalTime();
    const qint64 days = kOleEpoch.date().daysTo(local.date());
    // The fraction comes from the clock reading: 1 January 1900 at 06:00 local time is 2 +
    // 21600000 / 86400000 = 2.25.
    return double(days) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime UserRegistry::FromOleDate(double value)
{
    const double whole = std::floor(value);
    // Rounds to the nearest millisecond, since a fraction held in a double is rarely exact; 0.25
    // gives 21600000.
    const qint64 ms = std::llround((value - whole) * 86400000.0);
    return QDateTime(kOleEpoch.date().addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

void UserRegistry::WriteDateTime(const QString &name, const QDateTime &value)
{
    const double days = ToOleDate(value);
    quint64 bits = 0;
    // Copies the bit pattern, not the numeric value. The byte order is fixed as little-endian on
    // any host: 2.25 is stored as 00 00 00 00 00 00 02 40.
    std::memcpy(&bits, &days, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    m_key->writeBytes(name.toStdString(), bytes.toStdString());
}

std::optional<QDateTime> UserRegistry::ReadDateTime(const QString &name) const
{
    const UserRegistryKey::Value v = m_key->read(name.toStdString());
    if (v.kind != UserRegistryKey::Value::Kind::Bytes || v.data.size() != 8)
        return std::nullopt;
    const quint64 bits = qFromLittleEndian<quint64>(v.data.data());
    double days = 0;
    std::memcpy(&days, &bits, sizeof days);
    // NaN and infinity must stop here, because FromOleDate converts the value to an integer, which
    // is undefined for them.
    if (!std::isfinite(days))
        return std::nullopt;
    return FromOleDate(days);
}

bool UserRegistry::ValueExists(const QString &name) const
{
    return m_key->read(name.toStdString()).kind != UserRegistryKey::Value::Kind::Missing;
}

QVariant UserRegistry::Value(const QString &name) const
{
    const UserRegistryKey::Value v = m_key->read(name.toStdString());
    switch (v.kind) {
    case UserRegistryKey::Value::Kind::Missing:
        return {};
    case UserRegistryKey::Value::Kind::Number:
        return v.number;
    case UserRegistryKey::Value::Kind::Text:
        return QString::fromStdString(v.data);
    case UserRegistryKey::Value::Kind::Bytes:
        break;
    }
    return QByteArray::fromStdString(v.data);
}

} // namespace platform
