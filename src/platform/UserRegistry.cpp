#include "UserRegistry.h"

#include <QSettings>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace platform {

namespace {
const QDateTime kOleEpoch(QDate(1899, 12, 30), QTime(0, 0));
}

UserRegistry::UserRegistry()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Talvesco", "WhatsApp"))
{
}

UserRegistry::~UserRegistry() = default;

void UserRegistry::WriteBool(const QString &name, bool value)
{
    m_settings->setValue(name, value ? 1 : 0);
    m_settings->sync();
}

void UserRegistry::WriteString(const QString &name, const QString &value)
{
    m_settings->setValue(name, value);
    m_settings->sync();
}

double UserRegistry::ToOleDate(const QDateTime &value)
{
    const QDateTime local = value.toLocalTime();
    const qint64 days = kOleEpoch.date().daysTo(local.date());
    return double(days) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime UserRegistry::FromOleDate(double value)
{
    const double whole = std::floor(value);
    const qint64 ms = std::llround((value - whole) * 86400000.0);
    return QDateTime(kOleEpoch.date().addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

void UserRegistry::WriteDateTime(const QString &name, const QDateTime &value)
{
    const double days = ToOleDate(value);
    quint64 bits = 0;
    std::memcpy(&bits, &days, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    m_settings->setValue(name, bytes);
    m_settings->sync();
}

std::optional<QDateTime> UserRegistry::ReadDateTime(const QString &name) const
{
    const QVariant v = m_settings->value(name);
    const QByteArray bytes = v.toByteArray();
    if (v.typeId() != QMetaType::QByteArray || bytes.size() != 8)
        return std::nullopt;
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
    double days = 0;
    std::memcpy(&days, &bits, sizeof days);
    if (!std::isfinite(days))
        return std::nullopt;
    return FromOleDate(days);
}

bool UserRegistry::ValueExists(const QString &name) const
{
    return m_settings->contains(name);
}

QVariant UserRegistry::Value(const QString &name) const
{
    return m_settings->value(name);
}

} // namespace platform
