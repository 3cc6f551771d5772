// Path assembly from prefix and name (or a long name carried over), the old-format
// directory rule, and the ".." test, against references written another way.
//
// Input: a header block (zero-filled when shorter); bytes after it, up to a NUL, are a long
// name already in the path buffer.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/entry_stat.h"
#include "format/tar_header.h"
#include "harness.h"
#include "platform/platform.h"
#include "read/extract_entry.h"
#include "read/header_decode.h"

namespace {

std::string field_text(const char* field, size_t width) {
    size_t n = 0;
    while (n < width && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

bool reference_has_parent(std::string_view path) {
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash - start);
        if (part == "..") return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TarHeader header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(&header, data, size < sizeof header ? size : sizeof header);
    std::string carried;
    if (size > sizeof header) {
        const char* rest = reinterpret_cast<const char*>(data) + sizeof header;
        carried = field_text(rest, std::min<size_t>(size - sizeof header, PLATFORM_PATH_MAX));
    }

    // Buffers of exactly the size the contract names, or of the long name, so that any
    // write past them is seen.
    const size_t path_size = carried.empty() ? 257 : carried.size() + 1;
    std::vector<char> path(path_size, 'p');
    std::memcpy(path.data(), carried.c_str(), carried.size() + 1);
    std::vector<char> link(257, 'l');
    link[0] = '\0';
    assemble_paths(&header, path.data(), link.data());

    std::string expected = carried;
    if (carried.empty()) {
        expected = field_text(header.prefix, sizeof header.prefix);
        if (!expected.empty() && expected.back() != '/') expected += '/';
        expected += field_text(header.name, sizeof header.name);
    }
    if (std::string(path.data()) != expected) finding("assembled path differs: " + expected);
    if (std::string(link.data()) != field_text(header.linkname, sizeof header.linkname)) {
        finding("assembled link differs");
    }

    EntryStat stat;
    decode_header(&header, &stat);
    const uint32_t type_before = file_type(stat.st_mode);
    apply_old_directory_rule(&header, path.data(), &stat);
    const bool old_dir = (header.typeflag == '0' || header.typeflag == '\0') && !expected.empty() &&
                         expected.back() == '/' &&
                         (type_before == 0 || type_before == TYPE_REGULAR);
    if (old_dir != (file_type(stat.st_mode) == TYPE_DIRECTORY && type_before != TYPE_DIRECTORY)) {
        finding("old-format directory rule");
    }

    if (has_parent_component(path.data()) != reference_has_parent(expected)) {
        finding("\"..\" test differs for " + expected);
    }
    return 0;
}
