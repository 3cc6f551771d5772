#include "read/entry_reader.h"

#include <cstring>

#include "format/header_decode.h"
#include "platform/platform.h"

namespace {

constexpr int64_t LONG_RECORD_MAX = 4096;

// The text of a long record up to its first NUL: a record that begins with NUL names nothing.
void take_record_text(const char* record, int64_t size, std::string* out) {
    const auto n = static_cast<std::size_t>(size);
    const void* nul = std::memchr(record, '\0', n);
    out->assign(record, nul != nullptr
                            ? static_cast<std::size_t>(static_cast<const char*>(nul) - record)
                            : n);
}

}  // namespace

bool EntryReader::read_header() {
    char* block = reinterpret_cast<char*>(&header_);
    const long got = input_.read(block, BLOCK_SIZE);
    if (got == 0) return false;
    if (got != BLOCK_SIZE) messages_.fatal(Msg::unexpected_end_of_tar);
    if (header_.name[0] == '\0') return false;
    if (!magic_is_ustar(&header_) && !pre_posix_warned_) {
        messages_.say(Msg::pre_posix_warning);
        pre_posix_warned_ = true;
    }
    if (!mode_is_plausible(header_.mode)) messages_.fatal(Msg::not_a_tar_file);
    header_.uname[sizeof header_.uname - 1] = '\0';
    header_.gname[sizeof header_.gname - 1] = '\0';
    return true;
}

void EntryReader::read_long_record(int64_t size) {
    if (size < 1 || size > LONG_RECORD_MAX) messages_.fatal(Msg::invalid_gnu_header);
    const bool is_name = header_.typeflag == TYPE_FLAG_LONG_NAME;
    if (size > PLATFORM_PATH_MAX) {
        messages_.fatal(is_name ? Msg::file_name_too_long : Msg::link_target_too_long);
    }
    char record[LONG_RECORD_MAX];
    const auto occupied = static_cast<std::size_t>(round_up_to_block(size));
    if (input_.read(record, occupied) != static_cast<long>(occupied)) {
        messages_.fatal(Msg::short_read_in_record);
    }
    take_record_text(record, size, is_name ? &long_path_ : &long_link_);
}

bool EntryReader::next(Entry* entry) {
    if (!keep_long_names_) {
        long_path_.clear();
        long_link_.clear();
    }
    for (;;) {
        if (!read_header()) return false;
        decode_header(&header_, &entry->stat);
        if (header_.typeflag == TYPE_FLAG_LONG_NAME || header_.typeflag == TYPE_FLAG_LONG_LINK) {
            read_long_record(entry->stat.size);
            continue;
        }
        break;
    }
    entry->typeflag = header_.typeflag;
    keep_long_names_ = is_carry_over_record(&header_);
    if (keep_long_names_) {
        // A multivolume record names nothing of its own.
        entry->path = long_path_;
        entry->link = long_link_;
    } else {
        if (!long_path_.empty()) {
            entry->path = long_path_;
        } else {
            assemble_path(&header_, &entry->path);
        }
        if (!long_link_.empty()) {
            entry->link = long_link_;
        } else {
            assemble_link(&header_, &entry->link);
        }
        apply_old_directory_rule(&header_, entry->path, &entry->stat);
    }
    field_text(header_.uname, sizeof header_.uname, &entry->uname);
    field_text(header_.gname, sizeof header_.gname, &entry->gname);
    return true;
}
