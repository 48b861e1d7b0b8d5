/*
 * Supplies the tests with temporary folders, child processes and copies of the helper program.
 * Paths travel as UTF-8 with forward slashes and are converted to wide strings or filesystem paths
 * where Windows is called. TempFolder and Child clean up in their destructors, so a Child running
 * from a folder should be destroyed before that folder.
 */
#include "WinTestSupport.h"

#include "ExecutablePath.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string &utf8)
{
    // The length is passed explicitly, so no terminator is counted and nothing has to be trimmed;
    // an empty input gives 0 and an empty result.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const fs::path &p)
{
    const auto u8 = p.generic_u8string();
    return std::string(u8.begin(), u8.end());
}

} // namespace

TempFolder::TempFolder()
{
    const fs::path base = fs::temp_directory_path();
    for (int i = 0;; ++i) {
        m_dir = base / ("dovrelay-wintest-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(i));
        // False means that the name is already taken, so the next number is tried; other errors
        // throw.
        if (fs::create_directory(m_dir))
            break;
    }
}

TempFolder::~TempFolder()
{
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::string TempFolder::path() const
{
    return utf8(m_dir);
}

std::string TempFolder::file(const std::string &name) const
{
    return path() + "/" + name;
}

std::string TempFolder::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream out(m_dir / fs::u8path(name), std::ios::binary);
    out << bytes;
    return file(name);
}

std::string TempFolder::read(const std::string &name) const
{
    std::ifstream in(m_dir / fs::u8path(name), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> TempFolder::entries() const
{
    // The order is whatever the directory iterator yields, so sort before comparing lists.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(m_dir))
        names.push_back(utf8(e.path().filename()));
    return names;
}

Child::Child(Child &&other) noexcept : m_process(other.m_process), m_pid(other.m_pid)
{
    // Leaves one owner of the handle; otherwise both destructors would end and close it.
    other.m_process = nullptr;
}

Child &Child::operator=(Child &&other) noexcept
{
    // The swap hands the old process to the other object, which ends it when it is destroyed, not
    // at the assignment.
    std::swap(m_process, other.m_process);
    std::swap(m_pid, other.m_pid);
    return *this;
}

Child::~Child()
{
    kill();
    if (m_process)
        ::CloseHandle(m_process);
}

bool Child::running() const
{
    return m_process && ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
}

long Child::waitExit(DWORD ms) const
{
    // An object without a process also answers -1, at once.
    if (!m_process || ::WaitForSingleObject(m_process, ms) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    return long(code);
}

void Child::kill()
{
    // TerminateProcess returns before the process is gone, so the wait lets its exe file be
    // released before a folder is removed.
    if (running()) {
        ::TerminateProcess(m_process, 99);
        ::WaitForSingleObject(m_process, 5000);
    }
}

Child startProcess(const std::string &exe, const std::vector<std::string> &args)
{
    // For a.exe with sleep and 120 this builds "a.exe" "sleep" "120". CreateProcessW may write to
    // the command line, so it needs a modifiable buffer.
    std::wstring command = L"\"" + wide(exe) + L"\"";
    for (const std::string &a : args)
        command += L" \"" + wide(a) + L"\"";
    STARTUPINFOW si {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi {};
    std::wstring app = wide(exe);
    for (wchar_t &c : app)
        if (c == L'/')
            c = L'\\';
    if (!::CreateProcessW(app.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return {};
    ::CloseHandle(pi.hThread);
    // The process handle now belongs to the Child, which closes it; only the thread handle is
    // closed here.
    return Child(pi.hProcess, pi.dwProcessId);
}

std::string helperPath()
{
    return platform::executableDir() + "platform_win_helper.exe";
}

std::string helperCopy(const std::string &dir, const std::string &fileName)
{
    const std::string target = dir + "/" + fileName;
    fs::copy_file(fs::u8path(helperPath()), fs::u8path(target), fs::copy_options::overwrite_existing);
    return target;
}

std::string waitForFile(const std::string &path, DWORD ms)
{
    const ULONGLONG until = ::GetTickCount64() + ms;
    do {
        // Opened afresh in each round, since the file may appear or be replaced between rounds. An
        // empty file counts as not yet written, and even a wait of 0 ms looks once.
        std::ifstream in(fs::u8path(path), std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            if (!all.str().empty())
                return all.str();
        }
        ::Sleep(20);
    } while (::GetTickCount64() < until);
    return {};
}
