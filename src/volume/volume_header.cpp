#include "volume/volume_header.h"

#include <cstring>

namespace {

// Where GNU's header keeps the offset of a continued file.
constexpr std::size_t OFFSET_AT = 369;
constexpr std::size_t OFFSET_SIZE = 12;

}  // namespace

void fill_continuation(TarHeader* header, const std::string& name, uint64_t left, uint64_t offset) {
    std::memset(header, 0, sizeof *header);
    // A longer name is cut to the field, as GNU tar cuts it (and compares it).
    std::memcpy(header->name, name.data(),
                name.size() < sizeof header->name ? name.size() : sizeof header->name);
    encode_number(header->size, sizeof header->size, static_cast<int64_t>(left));
    char* raw = reinterpret_cast<char*>(header);
    encode_number(raw + OFFSET_AT, OFFSET_SIZE, static_cast<int64_t>(offset));
    header->typeflag = TYPE_FLAG_MULTIVOLUME;
    set_checksum(header);
}

bool is_volume_start_header(const TarHeader& header) {
    return (header.typeflag == TYPE_FLAG_MULTIVOLUME ||
            header.typeflag == TYPE_FLAG_VOLUME_LABEL) &&
           checksum_matches(&header);
}
