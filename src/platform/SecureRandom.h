#pragma once

#include <cstddef>

namespace platform {

/// Fills buf with bytes from the system's cryptographic random source; false when it cannot start.
bool secureRandomBytes(unsigned char *buf, std::size_t size);

/// Compares two buffers of the same size in time that does not depend on where they differ.
bool constantTimeEqual(const void *a, const void *b, std::size_t size);

/// Overwrites a buffer in a way the compiler cannot leave out.
void secureZero(void *buf, std::size_t size);

} // namespace platform
