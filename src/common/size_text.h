// Byte counts as messages show them.
#pragma once

#include <cstddef>
#include <cstdint>

/// Writes `bytes` into `text` (at most `size` bytes with the NUL) in the largest unit that
/// divides it: "64 MiB", "1536 KiB", "1000 bytes".
void size_text(uint64_t bytes, char* text, std::size_t size);
