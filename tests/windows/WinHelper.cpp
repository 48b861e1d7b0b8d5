// A small program the Windows tests start: it sleeps, holds or tries the instance lock, starts a
// process and leaves it orphaned, or reports its own path.
#include "ExecutablePath.h"
#include "InstanceLock.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::wstring wide(const char *utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(size_t(n > 0 ? n - 1 : 0));
    return out;
}

// Written whole under another name first, so that a reader never sees half of it.
void writeFile(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
    }
    ::MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sleep") {
        ::Sleep(DWORD(argc > 2 ? std::atoi(argv[2]) : 120) * 1000);
        return 0;
    }
    if ((mode == "hold" || mode == "try") && argc > 2) {
        const auto result = platform::InstanceLock::acquire(argv[2]);
        const int code = result == platform::InstanceLock::Result::Acquired        ? 0
                         : result == platform::InstanceLock::Result::AlreadyExists ? 1
                                                                                   : 2;
        if (mode == "try")
            return code;
        if (argc > 3)
            writeFile(argv[3], std::to_string(code));
        ::Sleep(120000);
        return code;
    }
    if (mode == "spawn" && argc > 3) {
        // argv[2] is started sleeping; its id goes to argv[3]; this process then ends, so the
        // sleeper's parent is gone.
        std::wstring command = L"\"" + wide(argv[2]) + L"\" sleep 120";
        STARTUPINFOW si {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi {};
        if (!::CreateProcessW(wide(argv[2]).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return 3;
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        writeFile(argv[3], std::to_string(pi.dwProcessId));
        return 0;
    }
    if (mode == "exepath" && argc > 2) {
        writeFile(argv[2], platform::executablePath());
        return 0;
    }
    std::fprintf(stderr, "usage: platform_win_helper sleep N | hold NAME FILE | try NAME | spawn EXE FILE | exepath FILE\n");
    return 64;
}
