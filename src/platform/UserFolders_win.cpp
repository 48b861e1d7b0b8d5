#include "UserFolders.h"

#include "Win32Text.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace platform {

namespace {

std::string knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    std::string out = SUCCEEDED(hr) && path ? win::fromWidePath(path) : std::string();
    ::CoTaskMemFree(path);
    return out;
}

bool isFolder(const std::string &path)
{
    const DWORD attrs = ::GetFileAttributesW(win::widePath(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string programFolderIn(REFKNOWNFOLDERID id)
{
    const std::string base = knownFolder(id);
    if (base.empty())
        return {};
    const std::string dir = base + "/Dovrelay";
    return makeFolders(dir) ? dir : std::string();
}

} // namespace

// The profile's folders are closed to other accounts by their ACL, which is what the mode 0700
// folders of Unix stand for; the mode argument has no counterpart here.
std::string privateRuntimeDir()
{
    return programFolderIn(FOLDERID_LocalAppData);
}

std::string userDataDir()
{
    // The roaming application data folder, where Qt's AppDataLocation lies on Windows too.
    return programFolderIn(FOLDERID_RoamingAppData);
}

bool makeFolders(const std::string &path, unsigned)
{
    if (path.empty())
        return false;
    std::string p = path;
    for (char &c : p)
        if (c == '\\')
            c = '/';
    // Levels that are never created: the drive ("C:/") or the share ("//server/share/").
    size_t start = 0;
    if (p.size() >= 2 && p[1] == ':')
        start = p.size() > 2 && p[2] == '/' ? 3 : 2;
    else if (p.rfind("//", 0) == 0) {
        const size_t server = p.find('/', 2);
        const size_t share = server == std::string::npos ? server : p.find('/', server + 1);
        start = share == std::string::npos ? p.size() : share + 1;
    }
    size_t pos = start;
    while (pos < p.size()) {
        size_t next = p.find('/', pos);
        if (next == std::string::npos)
            next = p.size();
        if (next > pos) {
            const std::wstring level = win::widePath(p.substr(0, next));
            if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
        pos = next + 1;
    }
    return isFolder(p);
}

} // namespace platform
