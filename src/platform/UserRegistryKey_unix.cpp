/*
 * Keeps the key's values in a per-user QSettings store. Each write sets a variant of the matching
 * type and then synchronises, so its result covers the file and not just memory. Reading works
 * backwards from the variant's type to a kind, which therefore depends on how QSettings returns
 * the value.
 */
#include "UserRegistryKey.h"

#include <QSettings>

namespace platform {

struct UserRegistryKey::Data
{
    QSettings settings;
    Data(const std::string &org, const std::string &app)
        : settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(org), QString::fromStdString(app))
    {
    }
    // QSettings normally delays writing; sync forces it now, and it also picks up changes other
    // programs made to the file. Errors show up in status, not in setValue.
    bool store()
    {
        settings.sync();
        return settings.status() == QSettings::NoError;
    }
};

UserRegistryKey::UserRegistryKey(const std::string &organization, const std::string &application)
    : m_data(std::make_unique<Data>(organization, application))
{
}

// Placed where Data is complete, as unique_ptr requires for deletion.
UserRegistryKey::~UserRegistryKey() = default;

bool UserRegistryKey::writeNumber(const std::string &name, unsigned value)
{
    m_data->settings.setValue(QString::fromStdString(name), value);
    return m_data->store();
}

bool UserRegistryKey::writeText(const std::string &name, const std::string &utf8)
{
    m_data->settings.setValue(QString::fromStdString(name), QString::fromStdString(utf8));
    return m_data->store();
}

bool UserRegistryKey::writeBytes(const std::string &name, const std::string &bytes)
{
    // Both types carry their length, so zero bytes inside the data survive. QSettings marks byte
    // arrays in the file, which lets read recognise them as Bytes.
    m_data->settings.setValue(QString::fromStdString(name), QByteArray::fromStdString(bytes));
    return m_data->store();
}

UserRegistryKey::Value UserRegistryKey::read(const std::string &name) const
{
    const QVariant v = m_data->settings.value(QString::fromStdString(name));
    Value out;
    // An absent name gives an invalid variant and leaves the kind at Missing; an empty text is
    // valid and counts as present.
    if (!v.isValid())
        return out;
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        out.kind = Value::Kind::Bytes;
        out.data = v.toByteArray().toStdString();
        break;
    // Reached while QSettings still holds the value with its number type. Callers must accept both
    // forms: 1 may arrive as a number or as the text "1".
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        out.kind = Value::Kind::Number;
        out.number = v.toLongLong();
        break;
    default:
        // The configuration file keeps numbers as text; they read as text, as they always did.
        out.kind = Value::Kind::Text;
        out.data = v.toString().toStdString();
    }
    return out;
}

} // namespace platform
