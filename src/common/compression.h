// The compression formats the program knows, and how to tell them by their first bytes.
#pragma once

#include <cstddef>
#include <string>

enum class Compression { none, gzip, bzip2, xz, zstd };

/// The most bytes detect_compression() looks at.
inline constexpr std::size_t COMPRESSION_MAGIC_MAX = 6;

/// The format whose magic `bytes` (count of them, fewer only when the input is shorter)
/// begin with; gzip also stands for a zlib wrapper. Compression::none for anything else.
Compression detect_compression(const unsigned char* bytes, std::size_t count);

/// The format's name in messages and listings ("gzip", "bzip2", "xz", "zstd"; "none").
const char* compression_name(Compression format);

/// The format an archive name's suffix calls for (".tar.gz", ".tgz", ".tar.bz2", ".tbz2",
/// ".tar.xz", ".txz", ".tar.zst", ".tzst"), or Compression::none.
Compression compression_for_name(const std::string& name);
