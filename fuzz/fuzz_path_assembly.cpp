// Path assembly from prefix and name (or a long name carried over), the old-format
// directory rule, and the ".." test, against references written another way.
//
// Input: a header block (zero-filled when shorter); bytes after it, up to a NUL, are a long
// name carried over from a long-name record.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/entry.h"
#include "extract/entry_name.h"
#include "format/header_decode.h"
#include "format/tar_header.h"
#include "harness.h"
#include "platform/platform.h"

namespace {

std::string reference_field(const char* field, size_t width) {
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
        carried = reference_field(rest, std::min<size_t>(size - sizeof header, PLATFORM_PATH_MAX));
    }

    // The entry's path: the long name when one came, else prefix and name.
    std::string path = carried;
    if (carried.empty()) assemble_path(&header, &path);
    std::string link;
    assemble_link(&header, &link);

    std::string expected = carried;
    if (carried.empty()) {
        // The prefix field is a POSIX header's only ("ustar\0"): old GNU headers keep other
        // fields there.
        const bool posix = std::memcmp(header.magic, "ustar\0", 6) == 0;
        if (posix) expected = reference_field(header.prefix, sizeof header.prefix);
        if (!expected.empty() && expected.back() != '/') expected += '/';
        expected += reference_field(header.name, sizeof header.name);
    }
    if (path != expected) finding("assembled path differs: " + expected);
    if (link != reference_field(header.linkname, sizeof header.linkname)) {
        finding("assembled link differs");
    }

    EntryStat stat;
    decode_header(&header, &stat);
    const uint32_t type_before = file_type(stat.mode);
    apply_old_directory_rule(&header, path, &stat);
    const bool old_dir = (header.typeflag == '0' || header.typeflag == '\0') && !expected.empty() &&
                         expected.back() == '/' &&
                         (type_before == 0 || type_before == TYPE_REGULAR);
    if (old_dir != (file_type(stat.mode) == TYPE_DIRECTORY && type_before != TYPE_DIRECTORY)) {
        finding("old-format directory rule");
    }

    if (has_parent_component(path.c_str()) != reference_has_parent(expected)) {
        finding("\"..\" test differs for " + expected);
    }
    return 0;
}
