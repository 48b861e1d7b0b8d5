#pragma once

#include <optional>
#include <string>

namespace platform {

/// Per-user protection of stored passwords. A protected value is the marker followed by Base64 of the
/// protected bytes. Unix: authenticated encryption (libsodium secretbox) with a random 32-byte key
/// that lives in the user's data folder (mode 0600, never logged); the bytes are nonce and box.
/// Windows: the system's per-user data protection (CryptProtectData); no key file is used there.
class SecretStore
{
public:
    static constexpr const char *kMarker = "dovrelay-protected:1:";

    /// The store of the current account: key file "secret.key" in its private data folder
    /// (DOVRELAY_KEY_FILE names another file, for portable installs and tests); on Windows the
    /// system's key of the account.
    static SecretStore forCurrentUser();
    explicit SecretStore(std::string keyFile);

    /// True when the stored text carries the marker.
    static bool isProtected(const std::string &stored);

    /// Protects a value; creates the key on first use. Throws std::runtime_error when the key cannot
    /// be made or read.
    std::string protect(const std::string &plain) const;

    /// The plain value of a stored text: a text without the marker is taken as a plain password as it
    /// stands; a protected one that does not open (other account, lost key, tampered) is nullopt.
    std::optional<std::string> unprotect(const std::string &stored) const;

    const std::string &keyFile() const { return m_keyFile; }

private:
    bool loadKey(unsigned char *key, bool create) const;
    std::string m_keyFile;
};

} // namespace platform
