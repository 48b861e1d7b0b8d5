#include "IniFile.h"

#include "TextEncoding.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION // the Debian header keeps the template bodies behind this
#include <SimpleIni.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

struct IniFile::Data
{
    CSimpleIniA ini {false, true, false}; // bytes as they are, multi-key (first wins), no multi-line
    Data() { ini.SetSpaces(false); }       // "key=value", as Windows writes it
};

namespace {

bool readWholeFile(const std::string &path, std::string &out, bool &exists)
{
    exists = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        exists = errno != ENOENT && errno != ENOTDIR;
        return !exists;
    }
    exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string stripQuotes(std::string v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)), m_data(std::make_unique<Data>())
{
    reload();
}

IniFile::~IniFile() = default;

void IniFile::reload()
{
    m_data = std::make_unique<Data>();
    std::string bytes;
    bool exists = false;
    m_readable = readWholeFile(m_path, bytes, exists);
    if (!m_readable)
        return;
    m_hadBom = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
    if (m_hadBom)
        bytes.erase(0, 3);
    // A NUL ends the text for the parser; what follows it cannot be a Windows INI line anyway.
    const auto nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    const std::string text = decodeLegacyText(bytes);
    m_data->ini.LoadData(text.data(), text.size());
}

std::string IniFile::readString(const std::string &section, const std::string &key, const std::string &def) const
{
    const char *v = m_data->ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return v ? stripQuotes(v) : def;
}

int IniFile::readInteger(const std::string &section, const std::string &key, int def) const
{
    const std::string s = readString(section, key, std::string());
    if (s.empty())
        return def;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return def;
    return static_cast<int>(v);
}

bool IniFile::readBool(const std::string &section, const std::string &key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::valueExists(const std::string &section, const std::string &key) const
{
    return m_data->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

bool IniFile::sectionExists(const std::string &section) const
{
    return m_data->ini.GetSectionSize(section.c_str()) >= 0;
}

void IniFile::writeString(const std::string &section, const std::string &key, const std::string &value)
{
    if (!m_readable)
        throw IniFileError("Unable to write to " + m_path);
    if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos)
        throw IniFileError("Unable to write to " + m_path + ": the value holds a line break");
    m_data->ini.SetValue(section.c_str(), key.c_str(), value.c_str(), nullptr, true);
    save();
}

void IniFile::writeStrings(const std::string &section,
                           const std::vector<std::pair<std::string, std::string>> &values)
{
    if (!m_readable)
        throw IniFileError("Unable to write to " + m_path);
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
    if (m_data->ini.Delete(section.c_str(), key.c_str(), true))
        save();
}

void IniFile::save()
{
    std::string text;
    if (m_data->ini.Save(text, false) < 0)
        throw IniFileError("Unable to write to " + m_path);
    std::string bytes = m_hadBom ? "\xEF\xBB\xBF" : "";
    bytes.reserve(text.size() * 2);
    for (const char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    const std::string tmp = m_path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw IniFileError("Unable to write to " + m_path + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), m_path.c_str()) != 0) {
        const int why = ok ? errno : err;
        ::unlink(tmp.c_str());
        throw IniFileError("Unable to write to " + m_path + ": " + std::strerror(why));
    }
}

} // namespace platform
