/*
 * Protects passwords with the Windows data protection API, which holds the key itself, so the key
 * file name stays empty. protect() turns the text into an opaque blob and then into a single line
 * of Base64 behind the marker; unprotect() goes the opposite way and checks the Base64 before the
 * system decodes it. The API allocates its output buffers, and each is released here with
 * LocalFree.
 */
#include "SecretStore.h"

#include "Win32Text.h"

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

// Strict Base64: the system's decoder skips what it does not know, a stored value must not.
bool wellFormedBase64(const std::string &text)
{
    // Base64 comes in groups of four, with padding filling up the last.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    const size_t pad = text.find('=');
    // Only the last one or two characters may be "=": "YWI=" passes, "YW=I" and "Y===" do not.
    if (pad != std::string::npos && (pad < text.size() - 2 || text.find_first_not_of('=', pad) != std::string::npos))
        return false;
    for (size_t i = 0; i < (pad == std::string::npos ? text.size() : pad); ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    }
    return true;
}

} // namespace

SecretStore SecretStore::forCurrentUser()
{
    return SecretStore(std::string()); // the system keeps this account's key
}

std::string SecretStore::protect(const std::string &plain) const
{
    // The API takes a non-const pointer but only reads the input.
    DATA_BLOB in {DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    DATA_BLOB out {};
    // No prompt ever: the program runs unattended.
    if (!::CryptProtectData(&in, L"Dovrelay", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("the password cannot be protected: " + win::errorText(::GetLastError()));
    // The first call only reports the size, terminator included; the second fills the buffer, and
    // the strlen below trims it.
    DWORD len = 0;
    std::string b64;
    if (::CryptBinaryToStringA(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr, &len)) {
        b64.resize(len);
        // A failure clears the text instead of throwing, so that LocalFree still runs before the
        // error is raised.
        if (!::CryptBinaryToStringA(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, b64.data(), &len))
            b64.clear();
        b64.resize(std::strlen(b64.c_str()));
    }
    ::LocalFree(out.pbData);
    if (b64.empty())
        throw std::runtime_error("the protected password cannot be encoded");
    return kMarker + b64;
}

std::optional<std::string> SecretStore::unprotect(const std::string &stored) const
{
    if (!isProtected(stored))
        return stored;
    const std::string b64 = stored.substr(std::strlen(kMarker));
    if (!wellFormedBase64(b64))
        return std::nullopt;
    // Measured first, then decoded into a buffer of that size.
    DWORD len = 0;
    if (!::CryptStringToBinaryA(b64.data(), DWORD(b64.size()), CRYPT_STRING_BASE64, nullptr, &len, nullptr, nullptr))
        return std::nullopt;
    std::string blob(len, '\0');
    if (!::CryptStringToBinaryA(b64.data(), DWORD(b64.size()), CRYPT_STRING_BASE64,
                                reinterpret_cast<BYTE *>(blob.data()), &len, nullptr, nullptr))
        return std::nullopt;
    DATA_BLOB in {len, reinterpret_cast<BYTE *>(blob.data())};
    DATA_BLOB out {};
    // Fails for another account's value, a damaged one, or one made with another key.
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    // Copied by length, so NUL bytes survive; the system's buffer is then wiped before it is
    // freed.
    std::string plain(reinterpret_cast<const char *>(out.pbData), out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return plain;
}

} // namespace platform
