// Archives for the tests, made with the program's own header encoding.
#pragma once

#include <cstring>
#include <string>

#include "format/header_encode.h"
#include "format/tar_header.h"

/// One entry: a header named `name` with `typeflag`, then `data` and its block fill.
inline std::string tar_entry(const std::string& name, char typeflag, const std::string& data = "",
                             const std::string& link = "", int64_t mtime = 1142328413) {
    EntryStat stat{};
    stat.mode = 0644 | (typeflag == TYPE_FLAG_DIRECTORY ? TYPE_DIRECTORY : TYPE_REGULAR);
    stat.size = static_cast<int64_t>(data.size());
    stat.mtime = mtime;
    TarHeader header;
    fill_header(&header, &stat, name.c_str());
    header.typeflag = typeflag;
    encode_number(header.size, sizeof header.size, static_cast<int64_t>(data.size()));
    std::memcpy(header.linkname, link.data(),
                link.size() < sizeof header.linkname ? link.size() : sizeof header.linkname);
    set_checksum(&header);
    std::string out(reinterpret_cast<const char*>(&header), BLOCK_SIZE);
    out += data;
    out.append((BLOCK_SIZE - data.size() % BLOCK_SIZE) % BLOCK_SIZE, '\0');
    return out;
}

/// A GNU long-name ('L') or long-link ('K') record carrying `text`.
inline std::string long_record(char typeflag, const std::string& text) {
    return tar_entry("././@LongLink", typeflag, text);
}

/// The end of an archive: two zero blocks.
inline std::string tar_end() {
    return std::string(2 * BLOCK_SIZE, '\0');
}
