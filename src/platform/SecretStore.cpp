/*
 * Recognises a protected value by the marker at its very start.
 */
#include "SecretStore.h"

namespace platform {

SecretStore::SecretStore(std::string keyFile) : m_keyFile(std::move(keyFile)) {}

bool SecretStore::isProtected(const std::string &stored)
{
    return stored.rfind(kMarker, 0) == 0;
}

} // namespace platform
