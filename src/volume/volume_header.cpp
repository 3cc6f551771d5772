#include "volume/volume_header.h"

#include <cstring>

void fill_continuation(TarHeader* header, const std::string& name, uint64_t left, uint64_t offset) {
    std::memset(header, 0, sizeof *header);
    // A longer name is cut to the field, as GNU tar cuts it (and compares it).
    std::memcpy(header->name, name.data(),
                name.size() < sizeof header->name ? name.size() : sizeof header->name);
    encode_number(header->size, sizeof header->size, static_cast<int64_t>(left));
    char* raw = reinterpret_cast<char*>(header);
    encode_number(raw + CONTINUATION_OFFSET_AT, CONTINUATION_OFFSET_SIZE,
                  static_cast<int64_t>(offset));
    header->typeflag = TYPE_FLAG_MULTIVOLUME;
    set_checksum(header);
}

bool is_volume_start_header(const TarHeader& header) {
    return (header.typeflag == TYPE_FLAG_MULTIVOLUME ||
            header.typeflag == TYPE_FLAG_VOLUME_LABEL) &&
           checksum_matches(&header);
}
