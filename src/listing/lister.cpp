#include "listing/lister.h"

#include <cstring>

#include "format/tar_header.h"
#include "listing/listing_text.h"

namespace {

// Appends the decimal text of `value`.
void append_decimal(std::string* out, uint64_t value) {
    char digits[21];
    out->append(digits, encode_decimal(digits, sizeof digits, value));
}

}  // namespace

Lister::Lister(int verbosity, int fd, StreamWriteFn write, ListingStyle style)
    : verbosity_(verbosity),
      style_(style),
      stream_{bytes_, 0, STREAM_BUFFER_SIZE, fd, write != nullptr ? write : descriptor_write} {}

void Lister::list(const Entry& entry) {
    if (verbosity_ < 1) return;
    line_.clear();
    format(entry, &line_);
    write_text(line_.data(), line_.size());
}

void Lister::list_end(uint64_t block, bool at_zeros) {
    if (!style_.block_numbers) return;
    line_ = "block ";
    append_decimal(&line_, block);
    line_ += at_zeros ? ": ** Block of NULs **\n" : ": ** End of File **\n";
    write_text(line_.data(), line_.size());
}

void Lister::format(const Entry& entry, std::string* out) {
    if (verbosity_ < 1) return;
    if (style_.block_numbers && entry.header_block >= 0) {
        out->append("block ");
        append_decimal(out, static_cast<uint64_t>(entry.header_block + style_.block_offset));
        out->append(": ");
    }
    if (verbosity_ == 1) {
        append_name(entry.listed_path.empty() ? entry.path : entry.listed_path, out);
        out->push_back('\n');
        return;
    }
    format_long(entry, out);
}

void Lister::append_name(const std::string& name, std::string* out) const {
    append_quoted(out, name.data(), name.size(), style_.quoting, style_.utf8);
}

void Lister::write_text(const char* bytes, std::size_t count) {
    // Pieces that fit an int at a time: listing text has no upper bound.
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    while (count > 0) {
        const std::size_t n = count < PIECE ? count : PIECE;
        stream_write(&stream_, bytes, static_cast<int>(n));
        bytes += n;
        count -= n;
    }
    if (!holds_lines_) stream_flush(&stream_);
}

void Lister::format_long(const Entry& entry, std::string* out) {
    const EntryStat& stat = entry.stat;
    char mode_text[10];
    format_mode(stat.mode, mode_text);
    // A volume label shows as GNU tar shows it: a 'V' and no permissions.
    if (entry.typeflag == TYPE_FLAG_VOLUME_LABEL) std::memcpy(mode_text, "V---------", 10);
    if (entry.typeflag == TYPE_FLAG_MULTIVOLUME) std::memcpy(mode_text, "M---------", 10);
    out->append(mode_text, 10);
    out->push_back(' ');

    // Owner: the user and group names (whole, as an extended header may give them), each
    // id where its name is empty or ids are asked for.
    const std::size_t owner_start = out->size();
    if (!entry.uname.empty() && !style_.numeric_owner) {
        append_name(entry.uname, out);
    } else {
        append_decimal(out, stat.uid);
    }
    out->push_back('/');
    if (!entry.gname.empty() && !style_.numeric_owner) {
        append_name(entry.gname, out);
    } else {
        append_decimal(out, stat.gid);
    }
    const int owner_len = static_cast<int>(out->size() - owner_start);
    if (owner_len > owner_width_) owner_width_ = owner_len;
    out->append(static_cast<std::size_t>(owner_width_ + 1 - owner_len), ' ');

    // Size: major,minor for devices (their low eight bits), else the size; right-aligned.
    std::string size_text;
    const uint32_t type = file_type(stat.mode);
    if (type == TYPE_CHAR_DEVICE || type == TYPE_BLOCK_DEVICE) {
        append_decimal(&size_text, stat.device_major & 0xFF);
        size_text.push_back(',');
        append_decimal(&size_text, stat.device_minor & 0xFF);
    } else if (stat.size < 0) {
        size_text.push_back('-');
        append_decimal(&size_text, 0 - static_cast<uint64_t>(stat.size));
    } else {
        append_decimal(&size_text, static_cast<uint64_t>(stat.size));
    }
    const int size_len = static_cast<int>(size_text.size());
    if (size_len > size_width_) size_width_ = size_len;
    out->append(static_cast<std::size_t>(size_width_ - size_len), ' ');
    out->append(size_text);
    out->push_back(' ');

    char time_text[21];
    if (style_.utc) {
        format_utc_time(stat.mtime, time_text);
    } else {
        format_time(stat.mtime, time_text);
    }
    out->append(time_text);
    append_name(entry.listed_path.empty() ? entry.path : entry.listed_path, out);
    if (entry.typeflag == TYPE_FLAG_VOLUME_LABEL) {
        out->append("--Volume Header--");
    } else if (entry.typeflag == TYPE_FLAG_HARD_LINK) {
        out->append(" link to ");
        append_name(entry.listed_path.empty() ? entry.link : entry.listed_link, out);
    } else if (type == TYPE_SYMLINK) {
        out->append(" -> ");
        append_name(entry.listed_path.empty() ? entry.link : entry.listed_link, out);
    }
    out->push_back('\n');
}
