/*
 * Takes random bytes from the system's preferred generator, which needs no algorithm handle, and
 * compares buffers with a hand-written loop.
 */
#include "SecureRandom.h"

#include <windows.h>
#include <bcrypt.h>

namespace platform {

bool secureRandomBytes(unsigned char *buf, std::size_t size)
{
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, buf, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool constantTimeEqual(const void *a, const void *b, std::size_t size)
{
    const volatile unsigned char *x = static_cast<const volatile unsigned char *>(a);
    const volatile unsigned char *y = static_cast<const volatile unsigned char *>(b);
    unsigned char diff = 0;
    // Differences are gathered over the full length instead of returning at the first one: 0x41 ^
    // 0x43 leaves 0x02 in diff, and later equal bytes cannot clear it.
    for (std::size_t i = 0; i < size; ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

void secureZero(void *buf, std::size_t size)
{
    ::SecureZeroMemory(buf, size);
}

} // namespace platform
