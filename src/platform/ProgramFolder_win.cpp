#include "ProgramFolder.h"

#include "Win32Text.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace platform {

namespace {

// Upper case, "/" separators, one trailing "/": the form two folder names are compared in.
std::wstring comparable(std::wstring path)
{
    for (wchar_t &c : path)
        if (c == L'\\')
            c = L'/';
    if (path.empty() || path.back() != L'/')
        path += L'/';
    if (!path.empty())
        ::CharUpperBuffW(path.data(), DWORD(path.size()));
    return path;
}

} // namespace

bool folderWritable(const std::string &dir)
{
    // The ACL decides, not a read-only flag: only an actual file creation answers it.
    std::string probe = dir;
    if (probe.empty() || (probe.back() != '/' && probe.back() != '\\'))
        probe += '/';
    probe += ".dovrelay-write-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64());
    const HANDLE file = ::CreateFileW(win::widePath(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(file);
    return true;
}

bool systemFolder(const std::string &dir)
{
    // Where installers put programs and the system lives: writable for an administrator, yet no
    // place for one account's settings, login and logs.
    const std::wstring d = comparable(win::toWide(dir));
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86, FOLDERID_ProgramFilesX64, FOLDERID_Windows}) {
        PWSTR path = nullptr;
        if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) {
            const std::wstring root = comparable(path);
            ::CoTaskMemFree(path);
            if (d.rfind(root, 0) == 0)
                return true;
        } else {
            ::CoTaskMemFree(path);
        }
    }
    return false;
}

} // namespace platform
