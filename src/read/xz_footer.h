// The end of an xz stream, looked at before the threads of its decoder are chosen.
#pragma once

#include <cstddef>

/// Bytes xz_ends_whole() looks at: the last stream footer and the padding after it.
inline constexpr std::size_t XZ_TAIL_SIZE = 64;

/// Whether `tail`, the last `size` bytes of an input, end as a whole xz stream does: a stream
/// footer (its flags and "YZ") followed by nothing but stream padding (zero bytes, a multiple
/// of 4). A cut or damaged end is decoded in one thread, so that what it gives out is the
/// same whatever the thread count.
bool xz_ends_whole(const unsigned char* tail, std::size_t size);
