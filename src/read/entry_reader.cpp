#include "read/entry_reader.h"

#include <cstring>
#include <limits>

#include "common/compression.h"
#include "format/header_decode.h"
#include "format/sparse_map.h"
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

bool EntryReader::size_is_possible() const {
    if (!typeflag_carries_data(header_.typeflag)) return true;
    // Negative in base-256, or beyond what 63 bits hold (read as the largest value).
    const int64_t size = decode_number(header_.size, sizeof header_.size);
    return size >= 0 && size != std::numeric_limits<int64_t>::max();
}

bool EntryReader::read_header() {
    char* block = reinterpret_cast<char*>(&header_);
    // Each pass takes one block of the input, so the loop ends with it.
    for (;;) {
        block_at_ = input_.position() / BLOCK_SIZE;
        const long got = input_.read(block, BLOCK_SIZE);
        if (got == 0) {
            ended_at_zeros_ = false;
            return false;
        }
        if (got > 0 && got != BLOCK_SIZE && first_block_) {
            // Shorter than a block: no tar, perhaps another kind of archive.
            const char* kind = foreign_format_name(reinterpret_cast<const unsigned char*>(block),
                                                   static_cast<std::size_t>(got));
            if (kind != nullptr) messages_.fatal(Msg::not_tar_input, kind);
        }
        if (got != BLOCK_SIZE) input_.fail(messages_, Msg::unexpected_end_of_tar);
        if (header_.name[0] == '\0') {
            // While looking for a header after a damaged one, zero blocks are its data; with
            // -i, zero blocks do not end the archive either.
            if (skipping_ || ignore_zeros_) continue;
            ended_at_zeros_ = true;
            return false;
        }
        if (skipping_) {
            // The next header: a block whose checksum and magic agree, with a sane mode.
            if (!checksum_matches(&header_) || !magic_is_ustar(&header_) ||
                !mode_is_plausible(header_.mode) || !size_is_possible()) {
                continue;
            }
            skipping_ = false;
        }
        // GNU tar writes its volume labels, and multi-volume continuations, without magic
        // and with empty numeric fields.
        const bool label = (header_.typeflag == TYPE_FLAG_VOLUME_LABEL ||
                            header_.typeflag == TYPE_FLAG_MULTIVOLUME) &&
                           checksum_matches(&header_);
        // A compressed stream that holds no tar but another archive: say which. A block
        // whose checksum is right is a tar header (of an old tar, without the magic).
        if (first_block_ && !magic_is_ustar(&header_) && !checksum_matches(&header_)) {
            const char* kind =
                foreign_format_name(reinterpret_cast<const unsigned char*>(block), BLOCK_SIZE);
            if (kind != nullptr) messages_.fatal(Msg::not_tar_input, kind);
        }
        first_block_ = false;
        if (!magic_is_ustar(&header_) && !label && !pre_posix_warned_) {
            messages_.say(Msg::pre_posix_warning);
            pre_posix_warned_ = true;
        }
        const bool plausible = label || mode_is_plausible(header_.mode);
        const bool summed = plausible && checksum_matches(&header_);
        const bool sized = summed && size_is_possible();
        if (!headers_seen_) {
            // The first block decides whether this is an archive at all.
            if (!plausible) input_.fail(messages_, Msg::not_a_tar_file);
            if (!summed) input_.fail(messages_, Msg::bad_checksum);
            if (!sized) input_.fail(messages_, Msg::impossible_size);
        } else if (!sized) {
            // A damaged header: what follows it up to the next header cannot be placed.
            // -R numbers them by the block after the damaged one, as GNU tar does.
            const int64_t shown = block_numbers_ ? static_cast<int64_t>(block_at_) + 1 : -1;
            messages_.say_at_block(shown, !plausible ? Msg::impossible_mode
                                          : !summed  ? Msg::bad_checksum
                                                     : Msg::impossible_size);
            messages_.say_at_block(shown, Msg::skipping_to_next_header);
            messages_.set_failed();
            skipping_ = true;
            // Names and records read for the damaged entry describe no later one.
            pending_.clear();
            long_path_.clear();
            long_link_.clear();
            continue;
        }
        headers_seen_ = true;
        header_.uname[sizeof header_.uname - 1] = '\0';
        header_.gname[sizeof header_.gname - 1] = '\0';
        return true;
    }
}

std::string EntryReader::header_name() const {
    std::string name;
    field_text(header_.name, sizeof header_.name, &name);
    return name;
}

void EntryReader::read_long_record(int64_t size) {
    // The limit also protects the buffer below: a size of 4000 rounds up to 4096, which just fits.
    if (size < 1 || size > LONG_RECORD_MAX) input_.fail(messages_, Msg::invalid_gnu_header);
    const bool is_name = header_.typeflag == TYPE_FLAG_LONG_NAME;
    if (size > PLATFORM_PATH_MAX) {
        messages_.fatal(is_name ? Msg::file_name_too_long : Msg::link_target_too_long);
    }
    char record[LONG_RECORD_MAX];
    // Whole blocks are read so that the input stands at the next header: a record of 101 bytes
    // takes 512, of which only the first 101 are searched for the name.
    const auto occupied = static_cast<std::size_t>(round_up_to_block(size));
    if (input_.read(record, occupied) != static_cast<long>(occupied)) {
        input_.fail(messages_, Msg::short_read_in_record, header_name());
    }
    take_record_text(record, size, is_name ? &long_path_ : &long_link_);
}

void EntryReader::read_extended_header(int64_t size, bool global) {
    // Checked before data_ grows, so that a size field cannot ask for an arbitrary amount of
    // memory.
    if (size > PAX_HEADER_MAX) input_.fail(messages_, Msg::pax_too_large);
    const auto occupied = static_cast<std::size_t>(round_up_to_block(size));
    data_.resize(occupied);
    if (input_.read(data_.data(), occupied) != static_cast<long>(occupied)) {
        input_.fail(messages_, Msg::short_read, header_name());
    }
    // Cuts off the block fill, which would otherwise be split as if it were records.
    data_.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    // Every record is checked here, before a block after the header is taken for anything.
    PaxAttributes check;
    if (!split_pax_records(data_, &records_)) input_.fail(messages_, Msg::pax_damaged);
    for (const PaxRecord& record : records_) {
        if (!apply_pax_record(record, &check)) input_.fail(messages_, Msg::pax_damaged);
    }
    if (!global) {
        // Several extended headers may precede one entry. Their records are joined in pending_,
        // and the limit holds for the sum, not just for each header.
        if (pending_.size() + data_.size() > static_cast<std::size_t>(PAX_HEADER_MAX)) {
            input_.fail(messages_, Msg::pax_too_large);
        }
        pending_.append(data_);
        return;
    }
    for (const PaxRecord& record : records_) {
        // A sparse map describes one file, never every later one.
        if (is_sparse_key(record.key)) continue;
        const std::string key(record.key);
        const auto found = global_.find(key);
        if (found != global_.end()) {
            // The old pair leaves the count before the new one joins it: replacing "100" by
            // "12345" under "mtime" takes off 8 and adds 10.
            global_bytes_ -= found->first.size() + found->second.size();
            global_.erase(found);
        }
        // An empty value takes the key's global value away.
        if (record.value.empty()) continue;
        global_bytes_ += key.size() + record.value.size();
        global_.emplace(key, std::string(record.value));
    }
    // Tested after the loop, so a header that replaces long values with short ones is judged by
    // the total it leaves behind.
    if (global_bytes_ > static_cast<std::size_t>(PAX_HEADER_MAX)) {
        input_.fail(messages_, Msg::pax_too_large);
    }
}

void EntryReader::collect_attributes(PaxAttributes* attrs) {
    // Global values go in first, so that the entry's own records, applied below, have the last
    // word.
    for (const auto& [key, value] : global_) {
        (void)apply_pax_record(PaxRecord{key, value}, attrs);  // checked when read
    }
    if (pending_.empty()) return;
    if (!split_pax_records(pending_, &records_)) input_.fail(messages_, Msg::pax_damaged);
    for (const PaxRecord& record : records_) {
        if (!apply_pax_record(record, attrs)) input_.fail(messages_, Msg::pax_damaged);
    }
    // These records describe one entry only; global_ stays for the later ones.
    pending_.clear();
}

void EntryReader::apply_attributes(const PaxAttributes& attrs, Entry* entry) {
    EntryStat& stat = entry->stat;
    if (attrs.has_path) entry->path = attrs.path;
    if (attrs.has_link) entry->link = attrs.link;
    if (attrs.has_uname) entry->uname = attrs.uname;
    if (attrs.has_gname) entry->gname = attrs.gname;
    if (attrs.has_uid) stat.uid = attrs.uid;
    if (attrs.has_gid) stat.gid = attrs.gid;
    if (attrs.has_mtime) {
        stat.mtime = attrs.mtime;
        stat.mtime_nsec = attrs.mtime_nsec;
    }
    // The size record is how entries above the octal field's limit travel.
    if (attrs.has_size && typeflag_carries_data(header_.typeflag)) stat.size = attrs.size;
    entry->xattrs = attrs.xattrs;
    entry->acl_access = attrs.acl_access;
    entry->acl_default = attrs.acl_default;
    entry->selinux = attrs.selinux;
    entry->has_dumpdir = attrs.has_dumpdir;
    entry->dumpdir = attrs.dumpdir;
}

// Both sizes must be final before this call, since the map is checked against the real size and
// the stored size together.
void EntryReader::check_sparse_map(const Entry& entry) {
    if (!sparse_map_fits(entry.sparse_map, entry.stat.size, entry.data_size)) {
        input_.fail(messages_, Msg::sparse_damaged);
    }
}

void EntryReader::take_old_sparse_map(Entry* entry) {
    const char* block = reinterpret_cast<const char*>(&header_);
    // `more` tells whether slots are still in use, `extended` whether another map block follows.
    // They are kept apart because every extension block must be read, even after the last used
    // slot, for the input to reach the data.
    bool more = decode_old_sparse_slots(block + OLD_SPARSE_SLOTS_AT, OLD_SPARSE_HEADER_SLOTS,
                                        &entry->sparse_map);
    bool extended = block[OLD_SPARSE_EXTENDED_AT] != '\0';
    int64_t map_bytes = 0;
    char extension[BLOCK_SIZE];
    while (extended) {
        map_bytes += BLOCK_SIZE;
        // The cap ends a chain of extension blocks that keeps announcing another one.
        if (map_bytes > SPARSE_MAP_MAX) input_.fail(messages_, Msg::sparse_damaged);
        if (input_.read(extension, BLOCK_SIZE) != BLOCK_SIZE) {
            input_.fail(messages_, Msg::unexpected_end_of_tar);
        }
        // Slots after the first unused one mean nothing.
        if (more)
            more = decode_old_sparse_slots(extension, OLD_SPARSE_BLOCK_SLOTS, &entry->sparse_map);
        extended = extension[OLD_SPARSE_BLOCK_EXTENDED_AT] != '\0';
    }
    // header_ still holds the entry's own header, because the extensions went into a separate
    // buffer. Only stat.size becomes the real size; data_size keeps the stored one, say 1048576
    // against 4096.
    entry->stat.size = decode_number(block + OLD_SPARSE_REAL_SIZE_AT, OLD_SPARSE_REAL_SIZE_WIDTH);
    entry->layout = DataLayout::sparse;
    check_sparse_map(*entry);
}

void EntryReader::read_data_map(Entry* entry) {
    SparseMapText text;
    SparseMapText::Status status = SparseMapText::Status::more;
    int64_t used = 0;
    char block[BLOCK_SIZE];
    while (status == SparseMapText::Status::more) {
        // The map lies at the front of the entry's data, so it may not run past that data.
        if (used + BLOCK_SIZE > entry->data_size || used >= SPARSE_MAP_MAX) {
            input_.fail(messages_, Msg::sparse_damaged);
        }
        if (input_.read(block, BLOCK_SIZE) != BLOCK_SIZE) {
            input_.fail(messages_, Msg::short_read, entry->path);
        }
        used += BLOCK_SIZE;
        status = text.feed(block, BLOCK_SIZE);
    }
    if (status == SparseMapText::Status::damaged) input_.fail(messages_, Msg::sparse_damaged);
    // What remains is file content alone: with 2048 bytes stored and a map of one 512-byte block,
    // 1536 are left.
    entry->data_size -= used;
    entry->sparse_map = text.map();
}

void EntryReader::take_pax_sparse_map(const PaxSparse& sparse, Entry* entry) {
    if (sparse.has_name) entry->path = sparse.name;
    // Version 1.0 keeps its map in the data, 0.0 and 0.1 in the header records. Without a version,
    // a map, count or real size is enough to mean a header map.
    const bool versioned = sparse.has_major || sparse.has_minor;
    const bool map_in_data = versioned && sparse.major == 1 && sparse.minor == 0;
    const bool map_in_header = versioned
                                   ? sparse.major == 0 && (sparse.minor == 0 || sparse.minor == 1)
                                   : sparse.has_map || sparse.has_count || sparse.has_real_size;
    if (!map_in_data && !map_in_header) {
        if (!versioned) return;  // only a name: not a sparse entry
        // A layout of a later version: its data is not the file.
        entry->layout = DataLayout::unsupported;
        if (sparse.has_real_size) entry->stat.size = sparse.real_size;
        return;
    }
    if (!sparse.has_real_size || sparse.offset_pending) input_.fail(messages_, Msg::sparse_damaged);
    entry->stat.size = sparse.real_size;
    entry->layout = DataLayout::sparse;
    if (map_in_data) {
        read_data_map(entry);
    } else {
        entry->sparse_map = sparse.map;
        // The count is optional, but when given it must agree with the map collected from the
        // records.
        if (sparse.has_count && sparse.count != static_cast<int64_t>(sparse.map.size())) {
            input_.fail(messages_, Msg::sparse_damaged);
        }
    }
    check_sparse_map(*entry);
}

bool EntryReader::next(Entry* entry) {
    if (!keep_long_names_) {
        long_path_.clear();
        long_link_.clear();
    }
    // As GNU tar numbers an entry: by its first long-name record, else its header block.
    int64_t first_block = -1;
    for (;;) {
        if (!read_header()) {
            pending_.clear();
            at_end_ = true;
            return false;
        }
        decode_header(&header_, &entry->stat);
        const char typeflag = header_.typeflag;
        if (typeflag == TYPE_FLAG_LONG_NAME || typeflag == TYPE_FLAG_LONG_LINK) {
            if (first_block < 0) first_block = static_cast<int64_t>(block_at_);
            read_long_record(entry->stat.size);
            continue;
        }
        if (typeflag == TYPE_FLAG_PAX_ENTRY || typeflag == TYPE_FLAG_PAX_GLOBAL) {
            read_extended_header(entry->stat.size, typeflag == TYPE_FLAG_PAX_GLOBAL);
            continue;
        }
        break;
    }
    entry->header_block = first_block >= 0 ? first_block : static_cast<int64_t>(block_at_);
    entry->typeflag = header_.typeflag;
    entry->layout = DataLayout::whole;
    entry->sparse_map.clear();
    keep_long_names_ = is_carry_over_record(&header_);
    if (keep_long_names_) {
        // A multivolume record names nothing of its own, but for the name field GNU tar
        // fills (cut to 100 bytes) in its continuation headers.
        entry->path = long_path_;
        if (entry->path.empty() && header_.typeflag == TYPE_FLAG_MULTIVOLUME) {
            entry->path = header_name();
        }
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
    }
    field_text(header_.uname, sizeof header_.uname, &entry->uname);
    field_text(header_.gname, sizeof header_.gname, &entry->gname);

    PaxAttributes attrs;
    collect_attributes(&attrs);
    apply_attributes(attrs, entry);
    entry->data_size = entry->stat.size;
    // A pax hard link may carry data (a copy of the file's); it is passed over.
    if (header_.typeflag == TYPE_FLAG_HARD_LINK && attrs.has_size) entry->data_size = attrs.size;
    if (header_.typeflag == TYPE_FLAG_OLD_SPARSE) {
        take_old_sparse_map(entry);
    } else if (typeflag_carries_data(header_.typeflag)) {
        take_pax_sparse_map(attrs.sparse, entry);
    }
    if (!keep_long_names_) apply_old_directory_rule(&header_, entry->path, &entry->stat);
    return true;
}
