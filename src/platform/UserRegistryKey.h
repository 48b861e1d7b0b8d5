#pragma once

#include <memory>
#include <string>

namespace platform {

/// One key of the current user's settings store, with the value kinds the program keeps there:
/// Windows: the registry key HKEY_CURRENT_USER\SOFTWARE\<organization>\<application> (REG_DWORD,
/// REG_SZ, REG_BINARY); Unix: QSettings' per-user configuration file of the same names.
class UserRegistryKey
{
public:
    struct Value
    {
        enum class Kind { Missing, Number, Text, Bytes };
        Kind kind = Kind::Missing;
        long long number = 0;
        std::string data; // UTF-8 text, or the bytes
    };

    /// Opens the key, creating it when missing; a key that cannot be opened reads as empty and
    /// refuses every write.
    UserRegistryKey(const std::string &organization, const std::string &application);
    ~UserRegistryKey();
    UserRegistryKey(const UserRegistryKey &) = delete;
    UserRegistryKey &operator=(const UserRegistryKey &) = delete;

    /// Each write reaches the store at once; false when it did not.
    bool writeNumber(const std::string &name, unsigned value);
    bool writeText(const std::string &name, const std::string &utf8);
    bool writeBytes(const std::string &name, const std::string &bytes);
    Value read(const std::string &name) const;

private:
    struct Data;
    std::unique_ptr<Data> m_data;
};

} // namespace platform
