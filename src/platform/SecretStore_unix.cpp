/*
 * Encrypts passwords with libsodium's secretbox under a key kept in a file. Both directions fetch
 * the key through loadKey and wipe their copy after use, but only protect() lets it create a
 * missing one. The nonce travels in front of the box inside the Base64, so opening a value takes
 * just the stored text and the same key file; with another key, earlier values no longer open.
 */
#include "SecretStore.h"

#include "ExecutablePath.h"
#include "UserFolders.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {

// Continues after short reads and interrupted calls, and succeeds only when the file ends right
// after `n` bytes.
bool readExact(int fd, unsigned char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, buf + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // exactly the key, nothing more
}

bool writeExact(int fd, const unsigned char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        // write() may take only part of the data, so each round goes on from `done`.
        const ssize_t w = ::write(fd, buf + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

void ensureSodium()
{
    // A repeated call returns 1, not an error, so this can run before each operation.
    if (::sodium_init() < 0)
        throw std::runtime_error("the cryptography library cannot start");
}

} // namespace

SecretStore SecretStore::forCurrentUser()
{
    // A variable that is set but empty counts as not set.
    if (const char *file = std::getenv("DOVRELAY_KEY_FILE"); file && *file)
        return SecretStore(file);
    return SecretStore(joinPath(userDataDir(), "secret.key"));
}

bool SecretStore::loadKey(unsigned char *key, bool create) const
{
    const int fd = ::open(m_keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st {};
        // Accepts only a regular file of this user without group or other permission bits: 0600
        // passes, 0640 leaves 040 under the mask and fails. fstat looks at the open descriptor, so
        // the file checked is the file read.
        const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                        (st.st_mode & 077) == 0 && readExact(fd, key, crypto_secretbox_KEYBYTES);
        ::close(fd);
        return ok;
    }
    // Only a missing file leads to a new key. One that exists but was refused is never replaced,
    // since values protected with it would be lost.
    if (!create || errno != ENOENT)
        return false;
    const auto slash = m_keyFile.rfind('/');
    if (slash != std::string::npos)
        makeFolders(m_keyFile.substr(0, slash), 0700);
    // Written in full under a private name, then linked into place: the key appears whole or not at
    // all, and a key another process made first is never replaced.
    const std::string tmp = m_keyFile + ".new-" + std::to_string(::getpid());
    // O_EXCL ensures that the temporary file is newly made by this call.
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return false;
    unsigned char fresh[crypto_secretbox_KEYBYTES];
    ::randombytes_buf(fresh, sizeof fresh);
    // Flushed before it is linked, so the final name does not appear ahead of its contents.
    const bool written = writeExact(out, fresh, sizeof fresh) && ::fsync(out) == 0;
    ::close(out);
    const bool linked = written && ::link(tmp.c_str(), m_keyFile.c_str()) == 0;
    ::unlink(tmp.c_str());
    ::sodium_memzero(fresh, sizeof fresh);
    // EEXIST means another process put its key in place first, which is as good as success.
    if (!linked && !(written && errno == EEXIST))
        return false;
    // Reads the file back instead of using `fresh`, so processes that raced end up with the same
    // key. With `create` false this goes only one level deep.
    return loadKey(key, false);
}

std::string SecretStore::protect(const std::string &plain) const
{
    ensureSodium();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, true))
        throw std::runtime_error("the password key " + m_keyFile + " cannot be created or read");
    // The layout is a 24-byte nonce, a 16-byte tag and the text: an 8-character password gives 48
    // bytes, or 64 Base64 characters.
    std::vector<unsigned char> blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    ::randombytes_buf(blob.data(), crypto_secretbox_NONCEBYTES);
    ::crypto_secretbox_easy(blob.data() + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), blob.data(), key);
    ::sodium_memzero(key, sizeof key);
    std::string b64(sodium_base64_ENCODED_LEN(blob.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    ::sodium_bin2base64(b64.data(), b64.size(), blob.data(), blob.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length above counts the terminator, which is dropped here.
    b64.resize(std::strlen(b64.c_str()));
    return kMarker + b64;
}

std::optional<std::string> SecretStore::unprotect(const std::string &stored) const
{
    if (!isProtected(stored))
        return stored;
    ensureSodium();
    const std::string b64 = stored.substr(std::strlen(kMarker));
    // Base64 shrinks when decoded, so the text's own length is always enough room.
    std::vector<unsigned char> blob(b64.size());
    size_t len = 0;
    // The minimum length keeps the subtractions below from wrapping around; exactly that length is
    // an empty password.
    if (::sodium_base642bin(blob.data(), blob.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                            sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    // Never creates a key here: a new one could not open an old value.
    if (!loadKey(key, false))
        return std::nullopt;
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int rc = ::crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                                blob.data() + crypto_secretbox_NONCEBYTES,
                                                len - crypto_secretbox_NONCEBYTES, blob.data(), key);
    ::sodium_memzero(key, sizeof key);
    // The tag did not match: a different key or altered bytes.
    if (rc != 0)
        return std::nullopt;
    return plain;
}

} // namespace platform
