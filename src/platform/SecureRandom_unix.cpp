/*
 * Draws random bytes, comparison and wiping from libsodium; sodium_init answers 1 when it has
 * already run, so repeated calls are fine and a negative result alone means failure.
 */
#include "SecureRandom.h"

#include <sodium.h>

namespace platform {

bool secureRandomBytes(unsigned char *buf, std::size_t size)
{
    if (::sodium_init() < 0)
        return false;
    ::randombytes_buf(buf, size);
    return true;
}

bool constantTimeEqual(const void *a, const void *b, std::size_t size)
{
    return ::sodium_memcmp(a, b, size) == 0;
}

void secureZero(void *buf, std::size_t size)
{
    ::sodium_memzero(buf, size);
}

} // namespace platform
