/*
 * Stores numbers, texts and raw bytes as values of one key under HKEY_CURRENT_USER and reads them
 * back with their kind. The constructor opens the key and keeps the handle in Data, the destructor
 * closes it, and the methods in between share it. If opening failed the handle stays null, so
 * writes return false and reads return a default Value.
 */
#include "UserRegistryKey.h"

#include "Win32Text.h"

#include <windows.h>

#include <vector>

namespace platform {

struct UserRegistryKey::Data
{
    HKEY key = nullptr;
    bool set(const std::string &name, DWORD type, const void *bytes, size_t size)
    {
        return key && ::RegSetValueExW(key, win::toWide(name).c_str(), 0, type, static_cast<const BYTE *>(bytes),
                                       DWORD(size)) == ERROR_SUCCESS;
    }
};

UserRegistryKey::UserRegistryKey(const std::string &organization, const std::string &application)
    : m_data(std::make_unique<Data>())
{
    const std::wstring path = win::toWide("SOFTWARE\\" + organization + "\\" + application);
    // Opens the key if it exists and creates it otherwise, so a first run needs no separate
    // set-up.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                          &m_data->key, nullptr) != ERROR_SUCCESS)
        m_data->key = nullptr;
}

UserRegistryKey::~UserRegistryKey()
{
    if (m_data->key)
        ::RegCloseKey(m_data->key);
}

bool UserRegistryKey::writeNumber(const std::string &name, unsigned value)
{
    const DWORD dword = value;
    return m_data->set(name, REG_DWORD, &dword, sizeof dword);
}

bool UserRegistryKey::writeText(const std::string &name, const std::string &utf8)
{
    const std::wstring text = win::toWide(utf8);
    // The size is in bytes and includes the terminating null: "abc" is stored as (3 + 1) * 2 = 8
    // bytes.
    return m_data->set(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

bool UserRegistryKey::writeBytes(const std::string &name, const std::string &bytes)
{
    return m_data->set(name, REG_BINARY, bytes.data(), bytes.size());
}

UserRegistryKey::Value UserRegistryKey::read(const std::string &name) const
{
    Value out;
    if (!m_data->key)
        return out;
    const std::wstring wname = win::toWide(name);
    DWORD type = 0, size = 0;
    // With no buffer this call only reports the size; a missing value ends here with the default
    // Value.
    if (::RegQueryValueExW(m_data->key, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return out;
    // If the value grows between the two queries beyond this buffer, the second one fails and the
    // default Value is returned.
    std::vector<BYTE> buf(size_t(size) + sizeof(wchar_t), 0);
    if (::RegQueryValueExW(m_data->key, wname.c_str(), nullptr, &type, buf.data(), &size) != ERROR_SUCCESS)
        return out;
    buf.resize(size);
    switch (type) {
    case REG_DWORD:
        // A number whose size does not match its type leaves the switch and is returned as plain
        // bytes.
        if (size == 4) {
            out.kind = Value::Kind::Number;
            out.number = *reinterpret_cast<const DWORD *>(buf.data());
            return out;
        }
        break;
    case REG_QWORD:
        if (size == 8) {
            out.kind = Value::Kind::Number;
            out.number = *reinterpret_cast<const long long *>(buf.data());
            return out;
        }
        break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::wstring text(reinterpret_cast<const wchar_t *>(buf.data()), size / sizeof(wchar_t));
        // Stored text may end in one null, several or none, so they are stripped here rather than
        // counted.
        while (!text.empty() && text.back() == L'\0')
            text.pop_back();
        out.kind = Value::Kind::Text;
        out.data = win::fromWide(text);
        return out;
    }
    default:
        break;
    }
    out.kind = Value::Kind::Bytes;
    out.data.assign(reinterpret_cast<const char *>(buf.data()), buf.size());
    return out;
}

} // namespace platform
