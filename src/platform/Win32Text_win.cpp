/*
 * Converts text and paths between the program's UTF-8 and the UTF-16 of Windows, and turns error
 * codes into text. Both conversions call the system twice, first for the length and then for the
 * characters; the path functions and errorText build on them.
 */
#include "Win32Text.h"

#include <windows.h>

namespace platform::win {

std::wstring toWide(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    // The explicit input length means no terminator is counted. If the system reports failure, n
    // is 0 and the result is empty.
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string fromWide(const std::wstring &wide)
{
    if (wide.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widePath(const std::string &utf8)
{
    std::wstring w = toWide(utf8);
    for (wchar_t &c : w)
        if (c == L'/')
            c = L'\\';
    // MAX_PATH is 260, so paths under 248 characters stay in the ordinary form, as do those
    // already prefixed.
    if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0)
        return w;
    // The long form takes the path literally: only for absolute paths without "." or ".." parts.
    if (w.find(L"\\.\\") != std::wstring::npos || w.find(L"\\..\\") != std::wstring::npos)
        return w;
    if (w.size() > 2 && w[1] == L':' && w[2] == L'\\')
        return L"\\\\?\\" + w;
    // A share such as \\server\share\f becomes \\?\UNC\server\share\f; a relative path falls
    // through unchanged.
    if (w.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + w.substr(2);
    return w;
}

std::string fromWidePath(std::wstring wide)
{
    // Tested before the shorter prefix, which would match here too and leave "UNC\" in the path.
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    for (wchar_t &c : wide)
        if (c == L'\\')
            c = L'/';
    return fromWide(wide);
}

std::string errorText(unsigned long code)
{
    wchar_t *buf = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in buf, hence the cast;
    // LocalFree must release it.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t *>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf)
        ::LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "system error " + std::to_string(code) : fromWide(text);
}

} // namespace platform::win
