/*
 * Takes a snapshot of the process table and checks processes through open handles before ending
 * them. Windows keeps a parent id in the table after that parent has ended, so parent links count
 * only where creation times agree. KillStaleInstances filters the snapshot by name, then asks the
 * handle for owner, image path and running state, and compares accounts last. The snapshot only
 * proposes candidates; what the handle answers decides.
 */
#include "StaleInstances.h"

#include "Win32Text.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <memory>

namespace platform {

namespace {

// unique_ptr itself skips only null, but a failed process snapshot is INVALID_HANDLE_VALUE, so
// that value is tested here as well.
struct HandleCloser
{
    void operator()(HANDLE h) const
    {
        if (h && h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// One row of the snapshot, copied out. By the time it is used the process may have ended and its
// id may name another.
struct Entry
{
    DWORD pid = 0;
    DWORD parent = 0;
    std::string exeFile;
};

std::string upperAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

std::string fileNamePart(const std::string &path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Expects `wanted` already in upper case. The second comparison lets a wanted name that contains a
// path match a whole path.
bool matchesName(const std::string &exe, const std::string &wanted)
{
    return upperAscii(fileNamePart(exe)) == wanted || upperAscii(exe) == wanted;
}

// Folder names compare as the file system does: any case, either separator.
std::string folderKey(std::string path, bool withFile)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    // With a file, "C:\Apps\X\run.exe" becomes "C:/APPS/X"; without one, "c:/apps/x/" becomes the
    // same key, so the two compare equal.
    if (withFile) {
        const auto cut = path.rfind('/');
        path = cut == std::string::npos ? std::string() : path.substr(0, cut);
    }
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return upperAscii(path);
}

std::vector<Entry> snapshot()
{
    std::vector<Entry> entries;
    const Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snap.get() == INVALID_HANDLE_VALUE)
        return entries;
    PROCESSENTRY32W e {};
    // Process32FirstW fails unless the size is set first.
    e.dwSize = sizeof e;
    for (BOOL more = ::Process32FirstW(snap.get(), &e); more; more = ::Process32NextW(snap.get(), &e))
        entries.push_back({e.th32ProcessID, e.th32ParentProcessID, win::fromWide(e.szExeFile)});
    return entries;
}

// The owner through an open handle, so that the answer belongs to that very process.
bool ownerOf(HANDLE process, ProcessOwner &owner)
{
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return false;
    const Handle token(rawToken);
    DWORD needed = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    // The call above is meant to fail for lack of a buffer; it only reports the size needed.
    if (needed == 0)
        return false;
    // The SID pointer read below points into this buffer, so it must live until the account lookup
    // is done.
    std::vector<unsigned char> info(size_t(needed) * 2);
    if (!::GetTokenInformation(token.get(), TokenUser, info.data(), DWORD(info.size()), &needed))
        return false;
    wchar_t user[512], domain[512];
    DWORD userLen = 512, domainLen = 512;
    SID_NAME_USE use {};
    if (!::LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER *>(info.data())->User.Sid, user, &userLen, domain,
                             &domainLen, &use))
        return false;
    // On success the lengths no longer count the terminating NUL, so they are the exact lengths of
    // the names.
    owner.user = win::fromWide(std::wstring(user, userLen));
    owner.domain = win::fromWide(std::wstring(domain, domainLen));
    return true;
}

// An open handle does not prove that the process still runs, since it keeps the object of an ended
// one; the exit code tells.
bool running(HANDLE process)
{
    DWORD code = 0;
    return ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

std::string imageOf(HANDLE process)
{
    std::wstring buf(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the path's length without the NUL, hence
    // the resize below.
    DWORD n = DWORD(buf.size());
    if (!::QueryFullProcessImageNameW(process, 0, buf.data(), &n))
        return {};
    buf.resize(n);
    return win::fromWidePath(buf);
}

// The creation time as one number, so that two can be compared: high part 1 and low part 5 give
// 4294967301. 0 stands for a time that cannot be read, and callers then accept no parent link.
unsigned long long creationTime(DWORD pid)
{
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    FILETIME created {}, exited {}, kernel {}, user {};
    if (!process || !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A parent id counts only while that process is older than its child: an id of an ended parent
// may since belong to another process, and must not tie a stale instance to this one.
bool descendsFrom(DWORD pid, DWORD ancestor, const std::map<DWORD, DWORD> &parents)
{
    unsigned long long born = creationTime(pid);
    for (int depth = 0; depth < 4096; ++depth) {
        const auto up = parents.find(pid);
        if (up == parents.end() || up->second == pid || up->second == 0)
            return false;
        const unsigned long long parentBorn = creationTime(up->second);
        // A child born at 500 whose parent id now belongs to a process born at 700 has lost its
        // real parent, so the chain ends. Equal times still count.
        if (born == 0 || parentBorn == 0 || parentBorn > born)
            return false;
        if (up->second == ancestor)
            return true;
        pid = up->second;
        born = parentBorn;
    }
    return false;
}

} // namespace

std::vector<long> ChildProcesses(long pid)
{
    std::vector<long> found;
    const unsigned long long born = creationTime(DWORD(pid));
    for (const Entry &e : snapshot()) {
        if (e.parent != DWORD(pid) || e.pid == DWORD(pid))
            continue;
        const unsigned long long childBorn = creationTime(e.pid);
        // A child whose time cannot be read has 0, which is below any known birth time of the
        // parent, so it is left out.
        if (born != 0 && childBorn >= born)
            found.push_back(long(e.pid));
    }
    return found;
}

// The links come from one snapshot, while creation times are asked for during the walk. Each
// process found is queued in turn, so its own children are looked for as well; `pid` need not be
// in the snapshot itself.
std::vector<long> DescendantProcesses(long pid)
{
    const std::vector<Entry> entries = snapshot();
    std::vector<long> found;
    std::vector<long> todo {pid};
    while (!todo.empty()) {
        const DWORD parent = DWORD(todo.back());
        todo.pop_back();
        const unsigned long long born = creationTime(parent);
        for (const Entry &e : entries) {
            // A child made before its parent is a reused id's: not ours.
            if (e.parent != parent || e.pid == parent || born == 0 || creationTime(e.pid) < born)
                continue;
            // Keeps a process from being listed or queued twice, so the walk ends.
            if (std::find(found.begin(), found.end(), long(e.pid)) != found.end())
                continue;
            found.push_back(long(e.pid));
            todo.push_back(long(e.pid));
        }
    }
    return found;
}

bool IsNamespaceInit(long)
{
    return false;
}

std::string ProcessCommandLine(long)
{
    return {};
}

std::string executableFileName(const std::string &baseName)
{
    return baseName + ".exe";
}

bool GetProcessOwner(long processId, ProcessOwner &owner)
{
    // Querying the token needs no more than the limited right; reading memory is not needed.
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(processId)));
    // The handle closes on return, and `owner` is changed only when the answer is true.
    return process && ownerOf(process.get(), owner);
}

bool KillStaleInstances(const std::string &exeName, const std::string &onlyFolder)
{
    const std::string folder = onlyFolder.empty() ? std::string() : folderKey(onlyFolder, false);
    const DWORD self = ::GetCurrentProcessId();
    ProcessOwner me;
    // Without its own account there is nothing to compare others with, so no process is touched.
    if (!GetProcessOwner(long(self), me))
        return false;
    const std::string wanted = upperAscii(exeName);
    const std::vector<Entry> entries = snapshot();
    std::map<DWORD, DWORD> parents;
    for (const Entry &e : entries)
        parents[e.pid] = e.parent;
    bool result = false;
    for (const Entry &e : entries) {
        // The name in the snapshot is a cheap first filter that spares opening a handle to every
        // process.
        if (!matchesName(e.exeFile, wanted) || e.pid == self)
            continue;
        // The handle pins the process: every check below and the termination concern the same
        // process, even when its id is reused meanwhile.
        Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.pid));
        const bool mayTerminate = bool(process);
        // When the right to terminate is refused, a handle for queries alone still lets the owner
        // and the image be checked.
        if (!process)
            process.reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.pid));
        ProcessOwner other;
        if (!process || !ownerOf(process.get(), other))
            break; // an owner that cannot be read ends the walk
        const std::string image = imageOf(process.get());
        // The name is checked again on the handle's image path, because the id may have passed to
        // another program since the snapshot. The folder and parent checks also come before the
        // account comparison, so a child of this process is never ended.
        if (!running(process.get()) || !matchesName(image, wanted) ||
            (!folder.empty() && folderKey(image, true) != folder) || descendsFrom(e.pid, self, parents))
            continue;
        if (other.user == me.user && other.domain == me.domain)
            result = mayTerminate && ::TerminateProcess(process.get(), 0);
    }
    return result;
}

} // namespace platform
