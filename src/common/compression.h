// The compression formats the program knows, and how to tell them by their first bytes.
#pragma once

#include <cstddef>
#include <string>

/// `compress` stands for the LZW of `compress` (.Z), which is read, never written; lzop is
/// recognised to be named, and built in neither way.
enum class Compression { none, gzip, bzip2, xz, zstd, lz4, lzip, lzma, compress, lzop };

/// The most bytes detect_compression() looks at (an lzma-alone header).
inline constexpr std::size_t COMPRESSION_MAGIC_MAX = 13;

/// The format whose magic `bytes` (count of them, fewer only when the input is shorter)
/// begin with; gzip also stands for a zlib wrapper. Compression::none for anything else.
Compression detect_compression(const unsigned char* bytes, std::size_t count);

/// The format's name in messages and listings ("gzip", "bzip2", "xz", "zstd", "lz4",
/// "lzip", "lzma", "compress", "lzop"; "none").
const char* compression_name(Compression format);

/// The format an archive name's last suffix calls for, as in GNU tar (".gz", ".tgz", ".taz",
/// ".bz2", ".tbz2", ".tbz", ".tz2", ".xz", ".txz", ".zst", ".tzst", ".lz4", ".lz", ".lzma",
/// ".tlz", ".Z", ".taZ", ".lzo", ...), or Compression::none.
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
/// The name of a known kind of file that is not a tar archive nor a compressed stream this
/// program decodes ("zip archive", "7z archive", "ar archive (a Debian package?)", ...) that
/// `bytes` (count of them) begin with, or nullptr.
const char* foreign_format_name(const unsigned char* bytes, std::size_t count);

/// Where an ISO 9660 image has its identifier "CD001" (the first volume descriptor).
inline constexpr std::size_t ISO9660_MAGIC_OFFSET = 32769;
/// Whether `bytes` (count of them, from the start of the input) hold an ISO 9660 image's
/// identifier.
bool is_iso9660(const unsigned char* bytes, std::size_t count);
