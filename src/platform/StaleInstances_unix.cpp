/*
 * Finds processes through /proc and ends those of the same account that run a given executable.
 * Small readers fetch one fact about one process, and answer empty, zero or false when it cannot
 * be read. The list of ids is taken once, but parents, owners and paths are read afterwards,
 * process by process, so the table can change during a walk. The kill path therefore opens a pidfd
 * before any check and signals through it, not through the id.
 */
#include "StaleInstances.h"

#include "WholeFile.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::string upperAscii(std::string s)
{
    // Only a to z change, whatever the locale: 'a' (97) becomes 'A' (65), while the bytes of UTF-8
    // sequences stay as they are.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : char(c); });
    return s;
}

std::string exePath(long pid)
{
    char buf[PATH_MAX + 1];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink writes no terminating NUL, so the string below is built from the returned length.
    const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    // Linux adds this to the link once the executable's file is unlinked, as when a new one
    // replaces it. Without the cut, "/opt/a/app (deleted)" would not match the name "app".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::string fileNamePart(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the closing slash: "/opt/a/app" gives "/opt/a/", the form withSlash gives the folder it is
// compared with.
std::string folderPart(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string withSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// A process may end while its files are read: that read fails (ESRCH), which a standard stream
// would throw for; this answers empty instead.
std::string procFile(long pid, const char *name)
{
    std::string text;
    if (readWholeFile("/proc/" + std::to_string(pid) + "/" + name, text) != FileRead::Read)
        text.clear();
    return text;
}

// What follows `key` ("Uid:", "NSpid:") on its line of the process's status; empty without that line.
std::string statusValues(long pid, const char *key)
{
    std::istringstream status(procFile(pid, "status"));
    const size_t length = std::strlen(key);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, length, key) == 0)
            return line.substr(length);
    return {};
}

bool realUid(long pid, uid_t &uid)
{
    // The line holds the real, effective, saved and file system uid in that order; the first
    // number is the real one.
    std::istringstream fields(statusValues(pid, "Uid:"));
    unsigned long value = 0;
    if (!(fields >> value))
        return false;
    uid = static_cast<uid_t>(value);
    return true;
}

long parentOf(long pid)
{
    const std::string text = procFile(pid, "stat");
    // The command name is in parentheses and may itself hold blanks or ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0;
    // For "7 (a) b) S 1 ..." the text after the last ')' is " S 1 ...", so the state is S and the
    // parent 1.
    rest >> state >> ppid;
    return ppid;
}

bool descendsFrom(long pid, long ancestor)
{
    // Each step reads /proc anew. A process that is gone answers 0, which ends the loop, and the
    // depth limit bounds the walk should ids change hands meanwhile. A pid equal to the ancestor
    // counts as descending from it.
    for (int depth = 0; pid > 1 && depth < 4096; ++depth) {
        if (pid == ancestor)
            return true;
        pid = parentOf(pid);
    }
    return pid == ancestor;
}

std::vector<long> processIds()
{
    std::vector<long> ids;
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return ids;
    while (dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // The whole name must be a number: for "self" strtol stops at the 's', so the entry is
        // left out.
        if (end && *end == '\0' && pid > 0)
            ids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

int pidfdOpen(long pid)
{
    // Called by number, so no C library wrapper is needed. A kernel without the call gives -1, and
    // KillStaleInstances then passes over the process.
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool pidfdKill(int pidfd)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

} // namespace

// Linux hands orphans to a new parent, so a parent id does not go on naming an ended process and
// no age check is needed.
std::vector<long> ChildProcesses(long pid)
{
    std::vector<long> found;
    for (const long p : processIds())
        if (parentOf(p) == pid)
            found.push_back(p);
    return found;
}

// Groups all processes by parent once, then walks down from pid. With 20 under 10 and 30 under 20,
// asking for 10 finds 20, then 30.
std::vector<long> DescendantProcesses(long pid)
{
    std::multimap<long, long> children;
    for (const long p : processIds())
        children.emplace(parentOf(p), p);
    std::vector<long> found;
    std::vector<long> todo {pid};
    while (!todo.empty()) {
        const long parent = todo.back();
        todo.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            // Parents are read at slightly different moments, so a reused id could close a circle;
            // skipping known ids makes the walk end.
            if (std::find(found.begin(), found.end(), it->second) != found.end())
                continue;
            found.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return found;
}

bool IsNamespaceInit(long pid)
{
    // "NSpid:" lists the process's id in each namespace it is in, its own last.
    std::istringstream fields(statusValues(pid, "NSpid:"));
    std::vector<long> ids;
    for (long id = 0; fields >> id;)
        ids.push_back(id);
    // "4321 1" is the init of an inner namespace. A lone "1" is the init of the namespace /proc
    // shows, so more than one id is required.
    return ids.size() > 1 && ids.back() == 1;
}

std::string ProcessCommandLine(long pid)
{
    std::string text;
    if (pid <= 0 || readWholeFile("/proc/" + std::to_string(pid) + "/cmdline", text) != FileRead::Read)
        return {};
    return text;
}

std::string executableFileName(const std::string &baseName)
{
    return baseName; // no executable suffix on this platform
}

bool GetProcessOwner(long processId, ProcessOwner &owner)
{
    uid_t uid = 0;
    if (!realUid(processId, uid))
        return false;
    // The strings pw points to live in this buffer, so it must last until the name is copied into
    // owner.
    std::vector<char> buf(16384);
    passwd pw {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return false;
    char host[256] = {};
    // The last byte stays zero because a truncated host name may come without its terminating NUL.
    if (::gethostname(host, sizeof host - 1) != 0)
        return false;
    owner.user = found->pw_name;
    owner.domain = host;
    return true;
}

bool KillStaleInstances(const std::string &exeName, const std::string &onlyFolder)
{
    const std::string folder = withSlash(onlyFolder);
    const long self = ::getpid();
    ProcessOwner me;
    if (!GetProcessOwner(self, me))
        return false;
    const std::string wanted = upperAscii(exeName);
    bool result = false;
    for (const long pid : processIds()) {
        if (pid == self)
            continue;
        // Pin the process first so that a reused id can never be hit after the checks.
        const int pidfd = pidfdOpen(pid);
        if (pidfd < 0)
            continue;
        const std::string exe = exePath(pid);
        const bool matches = upperAscii(fileNamePart(exe)) == wanted && (folder.empty() || folderPart(exe) == folder);
        // The parent chain is checked only after a match, since it costs a read of /proc for each
        // ancestor. Every way out of the loop body from here on must close the pidfd.
        if (!matches || descendsFrom(pid, self)) {
            ::close(pidfd);
            continue;
        }
        ProcessOwner other;
        if (!GetProcessOwner(pid, other)) {
            ::close(pidfd);
            break;
        }
        // Each process of this account that gets here overwrites the result; it stays false when
        // there is none.
        if (other.user == me.user && other.domain == me.domain)
            result = pidfdKill(pidfd);
        ::close(pidfd);
    }
    return result;
}

} // namespace platform
