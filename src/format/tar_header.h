// The 512-byte tar header block: layout, numeric fields, checksum and typeflags.
// Pure code: nothing here touches files or sockets.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int BLOCK_SIZE = 512;
inline constexpr int RECORD_SIZE = 10240;

/// The ustar header block; every field is raw bytes, not necessarily NUL-terminated.
struct TarHeader {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag;
    char linkname[100];
    char magic[6];
    char version[2];
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char prefix[155];
    char reserved[12];
};
static_assert(sizeof(TarHeader) == BLOCK_SIZE, "a header is one block");

// Typeflags.
inline constexpr char TYPE_FLAG_REGULAR = '0';
inline constexpr char TYPE_FLAG_OLD_REGULAR = '\0';
inline constexpr char TYPE_FLAG_HARD_LINK = '1';
inline constexpr char TYPE_FLAG_SYMLINK = '2';
inline constexpr char TYPE_FLAG_CHAR_DEVICE = '3';
inline constexpr char TYPE_FLAG_BLOCK_DEVICE = '4';
inline constexpr char TYPE_FLAG_DIRECTORY = '5';
inline constexpr char TYPE_FLAG_FIFO = '6';
inline constexpr char TYPE_FLAG_LONG_NAME = 'L';
inline constexpr char TYPE_FLAG_LONG_LINK = 'K';
inline constexpr char TYPE_FLAG_MULTIVOLUME = 'M';
inline constexpr char TYPE_FLAG_VOLUME_LABEL = 'V';
inline constexpr char TYPE_FLAG_OLD_SPARSE = 'S';
inline constexpr char TYPE_FLAG_PAX_ENTRY = 'x';
inline constexpr char TYPE_FLAG_PAX_GLOBAL = 'g';
// GNU incremental dumps: a directory whose data lists its names.
inline constexpr char TYPE_FLAG_DUMPDIR = 'D';

/// Name of the header of a GNU long-name or long-link record.
inline constexpr char LONG_LINK_NAME[] = "././@LongLink";
/// Magic and version as this program writes them: "ustar", two blanks, NUL.
inline constexpr char GNU_MAGIC[8] = {'u', 's', 't', 'a', 'r', ' ', ' ', '\0'};

/// Rounds a byte count up to the next multiple of BLOCK_SIZE (counts below 0 give 0).
uint64_t round_up_to_block(int64_t count);

// ---- reading ---------------------------------------------------------------

/// Decodes a numeric field of `width` bytes: octal text (leading white space skipped,
/// up to the first non-octal byte or the end of the field), or the GNU base-256 form
/// (first byte with bit 7 set; bit 6 set means negative). Values beyond 64 bits saturate.
int64_t decode_number(const char* field, std::size_t width);

/// Whether the mode field makes a block plausible as a header: each of its first seven
/// bytes a blank or an octal digit, or octal digits (at least one) followed by NULs.
bool mode_is_plausible(const char* mode);

/// Whether the chksum field (octal digits, after any blanks) holds the sum of the block's
/// bytes with chksum counted as eight blanks: the bytes taken as unsigned, or as signed as
/// some old writers did. A field without a digit never matches.
bool checksum_matches(const TarHeader* header);

/// Whether magic begins with "ustar".
bool magic_is_ustar(const TarHeader* header);

/// Whether magic is POSIX ustar's "ustar" NUL (old GNU headers have "ustar  " NUL, and hold
/// other fields where ustar has its prefix).
bool magic_is_posix(const TarHeader* header);

// ---- writing ---------------------------------------------------------------

/// Writes `value` as `digits` octal digits with leading zeros and a NUL after them.
/// Returns false (and writes nothing) when the value does not fit.
bool encode_octal(char* field, std::size_t digits, uint64_t value);

/// Writes a numeric field of `width` bytes: octal in width-1 digits and a NUL when the
/// value fits, otherwise the GNU base-256 form (0x80, or 0xFF for a negative value,
/// then the value big-endian in two's complement).
void encode_number(char* field, std::size_t width, int64_t value);

/// Writes the octal digits `value` needs (one '0' for zero) and a NUL.
void encode_octal_minimal(char* field, std::size_t width, uint64_t value);

/// Writes `value` as decimal text without leading zeros and a NUL; returns the digit count.
std::size_t encode_decimal(char* field, std::size_t width, uint64_t value);

/// Sum of the 512 bytes as unsigned values, with chksum counted as eight blanks.
uint32_t header_checksum(const TarHeader* header);

/// Fills chksum: six octal digits of header_checksum(), a NUL and a blank.
void set_checksum(TarHeader* header);
