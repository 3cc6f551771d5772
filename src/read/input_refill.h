// Refilling a decoder's holding area of compressed input from its source.
#pragma once

#include <cstddef>
#include <cstring>

#include "read/byte_source.h"

/// A decoder's holding area: `input`, of `size` bytes, whose bytes [*next, *next + *held)
/// are read and not yet taken. Moves them to the front and reads more from `raw` after
/// them. Returns the count read, or -1 when the read failed; 0 at the input's end, which
/// sets *ended, and from then on without reading.
inline long refill_input(ByteSource& raw, unsigned char* input, std::size_t size, std::size_t* next,
                         std::size_t* held, bool* ended) {
    if (*ended) return 0;
    if (*next > 0 && *held > 0) std::memmove(input, input + *next, *held);
    *next = 0;
    const long n = raw.read(input + *held, size - *held);
    if (n < 0) return -1;
    if (n == 0) *ended = true;
    *held += static_cast<std::size_t>(n);
    return n;
}
