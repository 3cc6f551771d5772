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

/// What -I PROG asks for: a program to run, or (a known name alone) the built-in encoder
/// of `format`.
struct CompressProgram {
    bool runs = true;
    Compression format = Compression::none;
};

/// The meaning of -I `command`: "gzip", "pigz", "bzip2", "xz", "zstd" and their parallel
/// twins alone are the built-in formats; anything else (a name with arguments, another
/// program) is run.
CompressProgram compress_program(const std::string& command);
