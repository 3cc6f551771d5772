// Byte counts as messages show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Writes `bytes` into `text` (at most `size` bytes with the NUL) in the largest unit that
/// divides it: "64 MiB", "1536 KiB", "1000 bytes".
void size_text(uint64_t bytes, char* text, std::size_t size);

/// `bytes` as --totals shows it after "Total bytes written: ", with the size in the largest
/// binary unit and the rate over `elapsed_ms`: "10240 (10KiB, 39MiB/s)".
std::string totals_text(uint64_t bytes, uint64_t elapsed_ms);
