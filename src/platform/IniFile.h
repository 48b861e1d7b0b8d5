#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class IniFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// A Windows INI file read and written the way Windows programs do: sections and keys ignore case,
/// the first of duplicate keys counts, one pair of surrounding quotes is stripped, CRLF or LF lines,
/// text that is not UTF-8 read as Windows-1252. Every write goes to disk at once, atomically
/// (temporary file in the same folder, flushed, renamed), keeping unknown keys, comments and order.
/// A file that exists but cannot be read gives defaults and refuses every write, so it is never
/// replaced by a file that lost its contents.
class IniFile
{
public:
    explicit IniFile(std::string path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    const std::string &fileName() const { return m_path; }
    /// False when the file exists but could not be read (no rights, a folder, an I/O error).
    bool readable() const { return m_readable; }

    std::string readString(const std::string &section, const std::string &key, const std::string &def) const;
    int readInteger(const std::string &section, const std::string &key, int def) const;
    bool readBool(const std::string &section, const std::string &key, bool def) const;
    bool valueExists(const std::string &section, const std::string &key) const;
    bool sectionExists(const std::string &section) const;
    /// True when the file gave at least one key, in any section.
    bool hasAnyKey() const;

    /// Throws IniFileError("Unable to write to <file>") when the file cannot be written.
    void writeString(const std::string &section, const std::string &key, const std::string &value);
    void writeInteger(const std::string &section, const std::string &key, int value);
    void writeBool(const std::string &section, const std::string &key, bool value);
    /// Several keys of one section in one write: the file never holds some of them and not others.
    void writeStrings(const std::string &section, const std::vector<std::pair<std::string, std::string>> &values);
    void deleteKey(const std::string &section, const std::string &key);

    /// Reads the file again from disk.
    void reload();

private:
    void save();

    struct Data;
    std::string m_path;
    std::unique_ptr<Data> m_data;
    bool m_readable = true;
    bool m_hadBom = false;
};

} // namespace platform
