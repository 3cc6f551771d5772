// The fixed fields of a gzip member's header (RFC 1952), for the readers that parse it.
#pragma once

#include <cstddef>

inline constexpr unsigned char GZIP_ID1 = 0x1f;
inline constexpr unsigned char GZIP_ID2 = 0x8b;
/// The only compression method gzip has: deflate.
inline constexpr unsigned char DEFLATE_METHOD = 8;
// Bits of the flags byte.
inline constexpr unsigned char GZIP_FHCRC = 0x02;     // a CRC-16 of the header follows it
inline constexpr unsigned char GZIP_FEXTRA = 0x04;    // an extra field, with its length
inline constexpr unsigned char GZIP_FNAME = 0x08;     // a file name, ended by a zero byte
inline constexpr unsigned char GZIP_FCOMMENT = 0x10;  // a comment, ended by a zero byte
inline constexpr unsigned char GZIP_RESERVED = 0xE0;  // set in no valid header
/// Bytes of the header before its optional fields.
inline constexpr std::size_t GZIP_FIXED_HEADER = 10;
