#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

/// A fresh folder under the account's temporary folder, removed afterwards.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    /// UTF-8 with "/" separators, as the platform layer takes paths.
    std::string path() const;
    std::string file(const std::string &name) const;
    std::string write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;
    std::vector<std::string> entries() const;

private:
    std::filesystem::path m_dir;
};

/// A started process; ended (if still running) and closed when destroyed.
class Child
{
public:
    Child() = default;
    Child(HANDLE process, DWORD pid) : m_process(process), m_pid(pid) {}
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) noexcept;
    ~Child();

    DWORD pid() const { return m_pid; }
    bool valid() const { return m_process != nullptr; }
    bool running() const;
    /// The exit code, or -1 when it has not ended within `ms`.
    long waitExit(DWORD ms) const;
    void kill();

private:
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
};

/// Starts `exe` (a UTF-8 path) with the arguments, each quoted.
Child startProcess(const std::string &exe, const std::vector<std::string> &args);

/// The helper program built next to the tests.
std::string helperPath();

/// Copies the helper to `dir` under another file name and answers the copy's path.
std::string helperCopy(const std::string &dir, const std::string &fileName);

/// Waits until the file exists and answers its content, empty after `ms`.
std::string waitForFile(const std::string &path, DWORD ms);
