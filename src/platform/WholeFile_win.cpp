#include "WholeFile.h"

#include "Win32Text.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

bool writeAll(HANDLE file, const std::string &bytes)
{
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
        ok = ::WriteFile(file, bytes.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    return ok;
}

} // namespace

FileRead readWholeFile(const std::string &path, std::string &out)
{
    // The share flags let other programs keep writing, renaming or deleting the file while it is
    // read. A folder cannot be opened this way and comes back as Unreadable.
    const HANDLE file = ::CreateFileW(win::widePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? FileRead::Missing : FileRead::Unreadable;
    }
    FileRead result = ::GetFileType(file) == FILE_TYPE_DISK ? FileRead::Read : FileRead::Unreadable;
    char buf[65536];
    while (result == FileRead::Read) {
        DWORD n = 0;
        if (!::ReadFile(file, buf, sizeof buf, &n, nullptr))
            result = FileRead::Unreadable;
        else if (n == 0)
            break;
        else
            out.append(buf, n);
    }
    ::CloseHandle(file);
    return result;
}

std::string replaceWholeFile(const std::string &path, const std::string &bytes)
{
    const std::wstring target = win::widePath(path);
    const std::wstring tmp = win::widePath(path + ".tmp-" + std::to_string(::GetCurrentProcessId()));
    const HANDLE file = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return win::errorText(::GetLastError());
    bool ok = writeAll(file, bytes) && ::FlushFileBuffers(file);
    DWORD err = ok ? 0 : ::GetLastError();
    ::CloseHandle(file);
    // A rename within the folder: the file is either the old or the new one, never a mix. (The
    // system's ReplaceFile would keep an explicit ACL, but leaves backup files behind when it fails.)
    if (ok && !::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        err = ::GetLastError();
    }
    if (!ok) {
        ::DeleteFileW(tmp.c_str());
        return win::errorText(err);
    }
    return {};
}

bool appendToFile(const std::string &path, const std::string &bytes)
{
    // FILE_APPEND_DATA alone: every write lands at the end, also beside other writers.
    const HANDLE file = ::CreateFileW(win::widePath(path).c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = writeAll(file, bytes);
    return ::CloseHandle(file) && ok;
}

} // namespace platform
