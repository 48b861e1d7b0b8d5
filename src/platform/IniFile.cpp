/*
 * Keeps an INI file as a parsed document in memory: loading turns the bytes into text for the
 * parser, the getters answer from that document, and each setter changes it and then writes the
 * whole file back. The load also records whether the file was readable, which every write checks
 * first, and whether it began with a BOM, which save() restores. A change stays in memory when its
 * save throws; reload() returns to what the disk holds.
 */
#include "IniFile.h"

#include "TextEncoding.h"
#include "WholeFile.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION // the Debian header keeps the template bodies behind this
#include <SimpleIni.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

// Keeps the parser's type out of the header, so users of IniFile.h do not need SimpleIni.
struct IniFile::Data
{
    CSimpleIniA ini {false, true, false}; // bytes as they are, multi-key (first wins), no multi-line
    Data() { ini.SetSpaces(false); }       // "key=value", as Windows writes it
};

namespace {

// Only one matching pair goes: "a" in double quotes gives a, while a lone quote or two different
// quotes stay as they are.
std::string stripQuotes(std::string v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)), m_data(std::make_unique<Data>())
{
    reload();
}

IniFile::~IniFile() = default;

void IniFile::reload()
{
    // A fresh document, so keys that have gone from the disk do not survive a reload.
    m_data = std::make_unique<Data>();
    std::string bytes;
    const FileRead read = readWholeFile(m_path, bytes);
    // A missing file is not unreadable: it leaves an empty document, and a later write may create
    // it.
    m_readable = read != FileRead::Unreadable;
    if (read != FileRead::Read)
        return;
    m_hadBom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    if (m_hadBom)
        bytes.erase(0, 3);
    // A NUL ends the text for the parser; what follows it cannot be a Windows INI line anyway.
    const auto nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    // save() writes this decoded text back, not the bytes that were read.
    const std::string text = decodeLegacyText(bytes);
    m_data->ini.LoadData(text.data(), text.size());
}

std::string IniFile::readString(const std::string &section, const std::string &key, const std::string &def) const
{
    // Null means the key is absent; a key with an empty value gives an empty string, not the
    // default.
    const char *v = m_data->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return v ? stripQuotes(v) : def;
}

int IniFile::readInteger(const std::string &section, const std::string &key, int def) const
{
    // The empty default makes an absent key and a blank value look alike, and both give `def`.
    const std::string s = readString(section, key, std::string());
    if (s.empty())
        return def;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be a decimal int: "12" gives 12, "12x" stops at the x and gives `def`,
    // and "3000000000" fits long long but exceeds INT_MAX, so it gives `def` too.
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return def;
    return static_cast<int>(v);
}

bool IniFile::readBool(const std::string &section, const std::string &key, bool def) const
{
    // Any non-zero number is true; a word such as "true" does not parse and gives `def`.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::valueExists(const std::string &section, const std::string &key) const
{
    return m_data->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

bool IniFile::sectionExists(const std::string &section) const
{
    // The parser reports -1 for a missing section, so a header without keys (size 0) still counts
    // as existing.
    return m_data->ini.GetSectionSize(section.c_str()) >= 0;
}

bool IniFile::hasAnyKey() const
{
    CSimpleIniA::TNamesDepend sections;
    m_data->ini.GetAllSections(sections);
    for (const auto &section : sections)
        if (m_data->ini.GetSectionSize(section.pItem) > 0)
            return true;
    return false;
}

void IniFile::writeString(const std::string &section, const std::string &key, const std::string &value)
{
    if (!m_readable)
        throw IniFileError("Unable to write to " + m_path);
    // With multi-line values off, text after a line break would be read back as a line of its own;
    // a NUL would cut the value at c_str().
    if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos)
        throw IniFileError("Unable to write to " + m_path + ": the value holds a line break");
    // The last argument replaces all duplicates of the key. Without it, multi-key mode would add a
    // second value and reads would still return the first.
    m_data->ini.SetValue(section.c_str(), key.c_str(), value.c_str(), nullptr, true);
    save();
}

void IniFile::writeStrings(const std::string &section,
                           const std::vector<std::pair<std::string, std::string>> &values)
{
    if (!m_readable)
        throw IniFileError("Unable to write to " + m_path);
    // All values are checked before the first is set, so a refused one leaves the document
    // unchanged.
    for (const auto &[key, value] : values)
        if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos)
            throw IniFileError("Unable to write to " + m_path + ": the value holds a line break");
    for (const auto &[key, value] : values)
        m_data->ini.SetValue(section.c_str(), key.c_str(), value.c_str(), nullptr, true);
    save();
}

void IniFile::writeInteger(const std::string &section, const std::string &key, int value)
{
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string &section, const std::string &key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(const std::string &section, const std::string &key)
{
    if (!m_readable)
        throw IniFileError("Unable to write to " + m_path);
    // Nothing is written when the key was not there; the last argument also drops a section left
    // empty.
    if (m_data->ini.Delete(section.c_str(), key.c_str(), true))
        save();
}

void IniFile::save()
{
    std::string text;
    // The parser is told to add no BOM, since the line below does that.
    if (m_data->ini.Save(text, false) < 0)
        throw IniFileError("Unable to write to " + m_path);
    std::string bytes = m_hadBom ? "\xEF\xBB\xBF" : "";
    bytes.reserve(text.size() * 2);
    // CRLF as Windows writes it; the parser already ends lines so where it runs on Windows.
    for (const char c : text) {
        // "a\nb" becomes "a\r\nb", while an existing "\r\n" is left alone.
        if (c == '\n' && (bytes.empty() || bytes.back() != '\r'))
            bytes += '\r';
        bytes += c;
    }
    const std::string failure = replaceWholeFile(m_path, bytes);
    if (!failure.empty())
        throw IniFileError("Unable to write to " + m_path + ": " + failure);
}

} // namespace platform
