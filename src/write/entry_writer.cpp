#include "write/entry_writer.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/name_pattern.h"
#include "format/header_encode.h"
#include "format/pax_records.h"
#include "format/posix_header.h"
#include "format/sparse_header.h"
#include "format/sparse_map.h"
#include "platform/platform.h"
#include "write/attribute_records.h"
#include "write/hole_scan.h"
#include "write/operand_name.h"

namespace {

constexpr std::size_t NAME_FIELD = sizeof(TarHeader{}.name);
constexpr std::size_t LINK_FIELD = sizeof(TarHeader{}.linkname);

constexpr char ZERO_BLOCK[BLOCK_SIZE] = {};

void write_long_record(ArchiveOutput& output, const EntryStat& stat, char typeflag,
                       const char* text, std::size_t length) {
    TarHeader record;
    fill_long_record(&record, &stat, typeflag, length);
    output.put_record(&record, BLOCK_SIZE);
    output.put_record(text, length);
    output.put_record(ZERO_BLOCK, (BLOCK_SIZE - length % BLOCK_SIZE) % BLOCK_SIZE);
}

void remember_hard_link(CreateContext& context, const char* name, const EntryStat& stat,
                        const char* path) {
    try {
        context.hard_links.remember(stat.holding_device, stat.inode, name);
    } catch (const std::bad_alloc&) {
        context.messages.report_last_error(Action::allocate_memory, path);
    }
}

// The listing line of an entry being archived, from the header just filled.
// `block`: where its first header goes in the archive (-R).
void list_created(Lister& lister, const EntryStat& stat, const TarHeader& header, const char* name,
                  const std::string& link, const std::string& found_name, uint64_t block) {
    if (!lister.active()) return;
    Entry entry;
    entry.header_block = static_cast<int64_t>(block);
    entry.stat = stat;
    entry.typeflag = header.typeflag;
    entry.path = name;
    entry.link = link;
    if (!found_name.empty()) {
        entry.listed_path = found_name;
        entry.listed_link = link;
    }
    entry.uname.assign(header.uname, strnlen(header.uname, sizeof header.uname));
    entry.gname.assign(header.gname, strnlen(header.gname, sizeof header.gname));
    lister.list(entry);
}

// The target of the symbolic link `leaf` in `dir`, or the error of reading it.
void read_link(const SourceDir* dir, const char* leaf, PreparedEntry* entry) {
    char target[PLATFORM_PATH_MAX + 1];
    const long n = platform_readlink_in(dir, leaf, target, sizeof target - 1);
    if (n < 0) {
        entry->link_error = platform_error();
        return;
    }
    // Linux targets are shorter than the buffer; elsewhere a longer one is cut.
    const std::size_t length = static_cast<std::size_t>(n) < sizeof target - 1
                                   ? static_cast<std::size_t>(n)
                                   : sizeof target - 1;
    entry->link.assign(target, length);
}

// Takes the root and leading ".." off the stored name `name` unless -P keeps them, saying
// so once per run for each.
void strip_unless_absolute(CreateContext& context, std::string* name) {
    if (context.absolute_names) return;
    bool root = false;
    bool parents = false;
    strip_stored_name(name, &root, &parents);
    if (root && !context.warned_root) {
        context.messages.say(Msg::leading_root_removed);
        context.warned_root = true;
    }
    if (parents && !context.warned_parents) {
        context.messages.say(Msg::leading_parents_removed);
        context.warned_parents = true;
    }
}

// The records of an entry's extended header after --pax-option: those whose key matches a
// delete pattern dropped, the options' own records added (a key given there wins).
void apply_pax_options(const CreateContext& context, std::string* records) {
    if (context.pax_deletes == nullptr && context.pax_records == nullptr) return;
    std::string kept;
    std::size_t at = 0;
    while (at < records->size()) {
        const std::size_t space = records->find(' ', at);
        const std::size_t equals = records->find('=', space);
        const std::size_t end = records->find('\n', equals);
        const std::string key = records->substr(space + 1, equals - space - 1);
        bool drop = false;
        if (context.pax_deletes != nullptr) {
            for (const std::string& pattern : *context.pax_deletes)
                drop = drop || wildcard_match(pattern.c_str(), key.c_str());
        }
        if (context.pax_records != nullptr) {
            for (const auto& record : *context.pax_records)
                drop = drop || record.first == key;
        }
        if (!drop) kept.append(*records, at, end + 1 - at);
        at = end + 1;
    }
    if (context.pax_records != nullptr) {
        for (const auto& record : *context.pax_records)
            append_pax_record(&kept, record.first, record.second);
    }
    records->swap(kept);
}

bool is_the_archive(const CreateContext& context, const EntryStat& stat) {
    return context.archive_inode != 0 && stat.inode == context.archive_inode &&
           stat.holding_device == context.archive_device;
}

// Opens the file of `entry` when nobody did; false when that failed (reported).
bool open_file(CreateContext& context, PreparedEntry& entry) {
    if (entry.source == DataOrigin::open_later) {
        entry.fd = platform_open_regular_in(entry.dir, entry.leaf, context.follow_links);
        if (entry.fd >= 0) {
            entry.source = DataOrigin::opened;
        } else {
            entry.source = DataOrigin::failed;
            entry.open_error = platform_error();
        }
    } else if (entry.source == DataOrigin::read_ahead) {
        // Its reader tells whether what was opened is a regular file.
        const FileRead* read = context.read_ahead->take_oldest();
        if (read->open_error != 0) {
            entry.open_error = read->open_error;
            entry.source = DataOrigin::failed;
            context.read_ahead->release();
        }
    }
    if (entry.source != DataOrigin::failed) return true;
    if (!context.ignore_failed_read || (context.quiet & WARN_FAILED_READ) == 0) {
        context.messages.report(Action::open_file, entry.path.c_str(), entry.open_error);
    }
    if (!context.ignore_failed_read) context.messages.set_failed();
    return false;
}

// Gives up what was opened or read for `entry` without using it.
void drop_file(CreateContext& context, PreparedEntry& entry) {
    if (entry.source == DataOrigin::opened) {
        // Only read from: closing cannot lose anything.
        (void)platform_close(entry.fd);
    } else if (entry.source == DataOrigin::read_ahead) {
        (void)context.read_ahead->take_oldest();
        context.read_ahead->release();
    }
    entry.fd = -1;
    entry.source = DataOrigin::none;
}

// What the file of an entry gave while its data was put.
struct DataRead {
    uint64_t copied = 0;   // bytes put
    int error = 0;         // a read failed with this error after them
    bool ended = false;    // the file ended after them
    bool checked = false;  // `after` holds the file's attributes at the end of the read
    EntryStat after;
};

void note_end_stat(int fd, DataRead* got) {
    if (fd >= 0 && platform_stat_fd(fd, &got->after) == 0) got->checked = true;
}

// Puts up to `size` bytes of the file of `entry` and says what the file gave.
DataRead copy_data(CreateContext& context, PreparedEntry& entry, uint64_t size) {
    ArchiveOutput& output = context.output;
    DataRead got;
    if (entry.source == DataOrigin::opened) {
        got.copied = output.put_file_data(entry.fd, size, &got.error);
        note_end_stat(entry.fd, &got);
        (void)platform_close(entry.fd);
    } else {
        FileRead* read = context.read_ahead->take_oldest();
        if (read->unread) {
            got.copied = output.put_file_data(read->fd, size, &got.error);
        } else {
            // The bytes the reader had, then how its read ended, as a read here would have.
            output.put(read->data, read->got);
            got.copied = read->got;
            got.error = read->error;
            if (got.error == 0 && !read->ended && read->got < size) {
                got.copied += output.put_file_data(read->fd, size - read->got, &got.error);
            }
        }
        if (read->fd >= 0) {
            note_end_stat(read->fd, &got);
        } else if (read->end_size >= 0) {
            got.checked = true;
            got.after.size = read->end_size;
            got.after.mtime = read->end_mtime;
            got.after.mtime_nsec = read->end_mtime_nsec;
            got.after.ctime = read->end_ctime;
        }
        context.read_ahead->release();
    }
    entry.fd = -1;
    entry.source = DataOrigin::none;
    return got;
}

// Puts the `size` bytes that the header of `entry` states. A file that gives fewer (it
// shrank, or a read failed) is padded with zeros, so that the archive stays whole; one
// that grew or changed meanwhile is reported. Either makes the status 1 (a read error not
// with --ignore-failed-read); the run goes on. Returns whether the file was archived as
// it was found.
bool put_data(CreateContext& context, PreparedEntry& entry, uint64_t size) {
    static constexpr char ZEROS[64 * 1024] = {};
    Messages& messages = context.messages;
    const DataRead got = copy_data(context, entry, size);
    if (got.copied < size) {
        for (uint64_t left = size - got.copied; left > 0;) {
            const std::size_t n =
                left < sizeof ZEROS ? static_cast<std::size_t>(left) : sizeof ZEROS;
            context.output.put(ZEROS, n);
            left -= n;
        }
        if (got.error != 0) {
            const bool warning = context.ignore_failed_read;
            if (!warning || (context.quiet & WARN_FAILED_READ) == 0) {
                messages.say(Msg::file_read_failed, entry.path, got.copied,
                             platform_error_text(got.error));
            }
            if (!warning) messages.set_failed();
        } else {
            if ((context.quiet & WARN_FILE_SHRANK) == 0) {
                messages.say(Msg::file_shrank, entry.path, size - got.copied);
            }
            messages.set_failed();
        }
        return false;
    }
    const EntryStat& before = entry.stat;
    if (got.checked &&
        (got.after.size != before.size || got.after.mtime != before.mtime ||
         got.after.mtime_nsec != before.mtime_nsec || got.after.ctime != before.ctime)) {
        if ((context.quiet & WARN_FILE_CHANGED) == 0) messages.say(Msg::file_changed, entry.path);
        messages.set_failed();
        return false;
    }
    return true;
}

// Writes an extended header ('x') holding `records` for the entry archived as `name`.
void write_extended_header(ArchiveOutput& output, const EntryStat& stat, const char* name,
                           const std::string& records) {
    TarHeader header;
    fill_long_record(&header, &stat, TYPE_FLAG_PAX_ENTRY, records.size());
    // Named as GNU tar names them: PaxHeaders/ and the entry's last name.
    const char* slash = std::strrchr(name, '/');
    std::string label =
        std::string("PaxHeaders/") + (slash != nullptr && slash[1] != '\0' ? slash + 1 : name);
    if (label.size() >= sizeof header.name) label.resize(sizeof header.name - 1);
    std::memset(header.name, 0, sizeof header.name);
    std::memcpy(header.name, label.data(), label.size());
    set_checksum(&header);
    output.put_record(&header, BLOCK_SIZE);
    output.put_record(records.data(), records.size());
    output.put_record(ZERO_BLOCK, (BLOCK_SIZE - records.size() % BLOCK_SIZE) % BLOCK_SIZE);
}

// Pads the entry with `count` zero bytes.
void put_zeros(ArchiveOutput& output, uint64_t count) {
    static constexpr char ZEROS[64 * 1024] = {};
    while (count > 0) {
        const std::size_t n = count < sizeof ZEROS ? static_cast<std::size_t>(count) : sizeof ZEROS;
        output.put(ZEROS, n);
        count -= n;
    }
}

// -S: puts the stretches of `map` of the open file of `entry`, each read where it lies. A
// file that gives fewer bytes is padded as put_data() pads; returns whether the file was
// archived as it was found.
bool put_sparse_data(CreateContext& context, PreparedEntry& entry,
                     const std::vector<SparseSegment>& map) {
    Messages& messages = context.messages;
    uint64_t missing = 0;
    int error = 0;
    uint64_t read_before_error = 0;
    for (const SparseSegment& segment : map) {
        const auto length = static_cast<uint64_t>(segment.length);
        if (length == 0) continue;
        uint64_t copied = 0;
        if (missing == 0 && platform_seek_to(entry.fd, segment.offset) == 0) {
            copied = context.output.put_file_data(entry.fd, length, &error);
            if (error != 0) read_before_error = static_cast<uint64_t>(segment.offset) + copied;
        } else if (missing == 0) {
            error = platform_error();
            read_before_error = static_cast<uint64_t>(segment.offset);
        }
        put_zeros(context.output, length - copied);
        missing += length - copied;
    }
    EntryStat after;
    const bool checked = platform_stat_fd(entry.fd, &after) == 0;
    (void)platform_close(entry.fd);  // only read from: closing cannot lose anything
    entry.fd = -1;
    entry.source = DataOrigin::none;
    if (missing > 0) {
        if (error != 0) {
            if (!context.ignore_failed_read || (context.quiet & WARN_FAILED_READ) == 0) {
                messages.say(Msg::file_read_failed, entry.path, read_before_error,
                             platform_error_text(error));
            }
            if (!context.ignore_failed_read) messages.set_failed();
        } else {
            if ((context.quiet & WARN_FILE_SHRANK) == 0) {
                messages.say(Msg::file_shrank, entry.path, missing);
            }
            messages.set_failed();
        }
        return false;
    }
    const EntryStat& before = entry.stat;
    if (checked &&
        (after.size != before.size || after.mtime != before.mtime || after.ctime != before.ctime)) {
        if ((context.quiet & WARN_FILE_CHANGED) == 0) messages.say(Msg::file_changed, entry.path);
        messages.set_failed();
        return false;
    }
    return true;
}

// How a sparse entry goes into a pax archive (--sparse-version).
struct PaxSparseLayout {
    bool used = false;
    std::string header_name;  // the stand-in name of 0.1 and 1.0; the real one for 0.0
    int64_t stored_size = 0;  // the header's size: the stored stretches (1.0: and the map)
    std::string records;      // the GNU.sparse records
    std::string map_text;     // 1.0: the map that opens the data
};

PaxSparseLayout plan_pax_sparse(SparseVersion version, const std::vector<SparseSegment>& map,
                                const std::string& name, int64_t real_size) {
    PaxSparseLayout layout;
    layout.used = true;
    int64_t data = 0;
    for (const SparseSegment& segment : map)
        data += segment.length;
    const std::string real = std::to_string(real_size);
    if (version.major == 1) {
        layout.header_name = sparse_stand_in_name(name);
        layout.map_text = sparse_map_text(map);
        layout.stored_size = data + static_cast<int64_t>(layout.map_text.size());
        append_pax_record(&layout.records, "GNU.sparse.major", "1");
        append_pax_record(&layout.records, "GNU.sparse.minor", "0");
        append_pax_record(&layout.records, "GNU.sparse.name", name);
        append_pax_record(&layout.records, "GNU.sparse.realsize", real);
        return layout;
    }
    layout.stored_size = data;
    append_pax_record(&layout.records, "GNU.sparse.size", real);
    append_pax_record(&layout.records, "GNU.sparse.numblocks", std::to_string(map.size()));
    if (version.minor == 1) {
        layout.header_name = sparse_stand_in_name(name);
        append_pax_record(&layout.records, "GNU.sparse.name", name);
        append_pax_record(&layout.records, "GNU.sparse.map", sparse_map_list(map));
        return layout;
    }
    // 0.0: the real name, and the map as a record pair for each stretch.
    layout.header_name = name;
    for (const SparseSegment& segment : map) {
        append_pax_record(&layout.records, "GNU.sparse.offset", std::to_string(segment.offset));
        append_pax_record(&layout.records, "GNU.sparse.numbytes", std::to_string(segment.length));
    }
    return layout;
}

}  // namespace

void prepare_entry(const ObjectRef& object, const EntryStat& stat, WalkKind kind,
                   PreparedEntry* entry) {
    entry->path = object.path;
    entry->name = object.name;
    entry->kind = kind;
    entry->stat_error = kind == WalkKind::no_stat ? platform_error() : 0;
    entry->stat = stat;
    entry->link.clear();
    entry->link_error = 0;
    entry->fd = -1;
    entry->open_error = 0;
    entry->dir = object.dir;
    entry->leaf = object.leaf;
    entry->source = DataOrigin::none;
    entry->has_dumpdir = false;
    entry->dumpdir.clear();
    if (kind == WalkKind::no_stat) return;
    const uint32_t type = file_type(stat.mode);
    if (type == TYPE_SYMLINK) read_link(object.dir, object.leaf, entry);
    if (type == TYPE_REGULAR) entry->source = DataOrigin::open_later;
}

void read_attributes_in(const CreateContext& context, PreparedEntry& entry) {
    entry.attributes_read = true;
    entry.attribute_records.clear();
    const uint32_t type = file_type(entry.stat.mode);
    if (entry.kind == WalkKind::no_stat || !wants_attributes(context.attributes) ||
        type == TYPE_REGULAR || type == TYPE_SOCKET) {
        return;
    }
    const int fd = platform_open_attributes_in(entry.dir, entry.leaf, context.follow_links);
    if (fd < 0) {
        context.messages.report_last_error(Action::read_xattrs, entry.path.c_str());
        return;
    }
    collect_attribute_records(context.attributes, fd, type == TYPE_DIRECTORY, type == TYPE_SYMLINK,
                              context.messages, entry.path, &entry.attribute_records);
    (void)platform_close(fd);  // opened for its attributes alone
}

bool wants_file_data(const CreateContext& context, const PreparedEntry& entry) {
    if (entry.source != DataOrigin::open_later || is_the_archive(context, entry.stat)) {
        return false;
    }
    return entry.stat.link_count <= 1 ||
           context.hard_links.find(entry.stat.holding_device, entry.stat.inode) == nullptr;
}

int write_entry(CreateContext& context, PreparedEntry& entry) {
    Messages& messages = context.messages;
    const char* path = entry.path.c_str();
    if (entry.kind == WalkKind::no_stat) {
        if (!context.ignore_failed_read || (context.quiet & WARN_FAILED_READ) == 0) {
            messages.report(Action::stat, path, entry.stat_error);
        }
        if (!context.ignore_failed_read) messages.set_failed();
        return 0;
    }
    const EntryStat& found = entry.stat;
    const uint32_t type = file_type(found.mode);
    if (type == TYPE_SOCKET) {
        // No call failed: say what the refusal means instead of a stale error.
        messages.report(Action::archive_socket, path, platform_error_not_supported());
        return 1;
    }
    if (is_the_archive(context, found)) {
        // Its own bytes, read while they are being written, would be no copy of anything.
        drop_file(context, entry);
        if ((context.quiet & WARN_IGNORE_ARCHIVE) == 0)
            messages.say(Msg::archive_not_archived, path);
        return 0;
    }

    EntryStat stat = found;
    if (context.has_mtime && (!context.clamp_mtime || stat.mtime > context.mtime ||
                              (stat.mtime == context.mtime && stat.mtime_nsec > 0))) {
        stat.mtime = context.mtime;
        stat.mtime_nsec = 0;
    }
    if (context.mode_change != nullptr) {
        const uint32_t changed =
            context.mode_change->apply(stat.mode & 07777, type == TYPE_DIRECTORY, context.umask);
        stat.mode = (stat.mode & ~07777u) | changed;
    }
    const char* uname = "";
    const char* gname = "";
    context.owners.apply(&stat, &uname, &gname);
    // The name as found: the listing's when transforms or the leading '/' rule change what
    // is stored, and what a later hard link's target is made from.
    const std::string as_found = entry.name;
    if (context.transforms != nullptr) {
        std::string printed;
        (void)context.transforms->apply(&entry.name, NameScope::regular, &printed);
        if (!printed.empty()) messages.say(Msg::name_substituted, printed.c_str());
    }
    strip_unless_absolute(context, &entry.name);
    // A name transformed into nothing leaves its object out.
    if (entry.name.empty()) {
        drop_file(context, entry);
        return 0;
    }
    std::string found_name;
    if (entry.name != as_found && !context.show_stored_names) found_name = as_found;
    // A directory is stored with a trailing '/', as other tars store it (scripts find
    // directories in a listing by it).
    if (type == TYPE_DIRECTORY && entry.name.back() != '/') {
        entry.name.push_back('/');
        if (!found_name.empty()) found_name.push_back('/');
    }
    const char* name = entry.name.c_str();
    const std::size_t name_len = entry.name.size();
    TarHeader header;
    fill_header(&header, &stat, name);
    fill_owner_names(&header, uname, gname);

    // The link target: a symbolic link's, or the earlier name of a hard link. It travels
    // whole in a long-link record when it is long.
    std::string& link = entry.link;
    if (entry.link_error != 0) {
        messages.report(Action::read_link, path, entry.link_error);
        messages.set_failed();
    }
    // A directory's link count counts its subdirectories, not its names.
    bool remember = false;
    if (stat.link_count > 1 && type != TYPE_DIRECTORY) {
        const std::string* earlier = context.hard_links.find(stat.holding_device, stat.inode);
        if (earlier != nullptr) {
            header.typeflag = TYPE_FLAG_HARD_LINK;
            link = *earlier;
            if (context.transforms != nullptr) {
                (void)context.transforms->apply(&link, NameScope::hard_link);
            }
            strip_unless_absolute(context, &link);
        } else {
            remember = true;
        }
    }
    if (header.typeflag == TYPE_FLAG_SYMLINK && context.transforms != nullptr) {
        (void)context.transforms->apply(&link, NameScope::symlink);
    }
    std::memcpy(header.linkname, link.data(),
                link.size() < sizeof header.linkname ? link.size() : sizeof header.linkname);

    const bool gnu_layout =
        context.format == ArchiveFormat::oldgnu || context.format == ArchiveFormat::gnu;
    const bool long_name = gnu_layout && name_len > NAME_FIELD;
    const bool long_link = gnu_layout && link.size() > LINK_FIELD;
    fill_device_fields(&header, &stat, long_name || long_link);
    // -S in a pax archive: the file is opened now, its holes found, and the header made for
    // what is stored (a stand-in name and the stored size; the real ones in GNU.sparse
    // records), so that the records go in the one extended header.
    std::vector<SparseSegment> map;
    PaxSparseLayout pax_sparse;
    if (context.detect_holes && context.format == ArchiveFormat::pax &&
        header.typeflag == TYPE_FLAG_REGULAR && may_have_holes(found)) {
        (void)open_file(context, entry);  // a failure is reported below, as for any file
        if (entry.source == DataOrigin::opened && scan_holes(entry.fd, found.size, &map)) {
            pax_sparse = plan_pax_sparse(context.sparse_version, map, entry.name, found.size);
        }
    }
    const TarHeader listed = header;
    EntryStat stored = stat;
    const std::string* stored_name = &entry.name;
    if (pax_sparse.used) {
        stored.size = pax_sparse.stored_size;
        stored_name = &pax_sparse.header_name;
        fill_header(&header, &stored, stored_name->c_str());
        fill_owner_names(&header, uname, gname);
    }
    std::string pax_records;
    if (!gnu_layout) {
        const FormatRefusal refusal = make_posix_header(context.format, &header, *stored_name, link,
                                                        stored, uname, gname, &pax_records);
        if (refusal != FormatRefusal::none) {
            drop_file(context, entry);
            messages.say(refusal == FormatRefusal::name_too_long ? Msg::name_too_long_for_format
                         : refusal == FormatRefusal::link_too_long
                             ? Msg::link_too_long_for_format
                             : Msg::number_too_large_for_format,
                         path);
            messages.set_failed();
            return 0;
        }
        pax_records += pax_sparse.records;
        if (context.format == ArchiveFormat::pax) apply_pax_options(context, &pax_records);
    }
    // Incremental dumps: the directory's names go with it. Pax has them in a record (and
    // the entry stays a plain directory); the other formats as the data of a 'D' entry.
    const bool dumpdir_data =
        entry.has_dumpdir && type == TYPE_DIRECTORY && context.format != ArchiveFormat::pax;
    if (entry.has_dumpdir && type == TYPE_DIRECTORY && context.format == ArchiveFormat::pax) {
        append_pax_record(&pax_records, "GNU.dumpdir", entry.dumpdir);
    }
    if (dumpdir_data) {
        header.typeflag = TYPE_FLAG_DUMPDIR;
        encode_number(header.size, sizeof header.size, static_cast<int64_t>(entry.dumpdir.size()));
    }
    set_checksum(&header);
    list_created(context.lister, stat, listed, name, link, found_name,
                 context.output.bytes() / BLOCK_SIZE);

    if (header.typeflag != TYPE_FLAG_REGULAR) {
        drop_file(context, entry);
    } else if (!open_file(context, entry)) {
        return 0;
    }
    // -S in the GNU layouts: a file with holes goes in as a sparse entry, its map in the
    // header and the extension blocks after it.
    std::size_t in_header = 0;
    const bool old_sparse = gnu_layout && context.detect_holes &&
                            entry.source == DataOrigin::opened && may_have_holes(found) &&
                            scan_holes(entry.fd, found.size, &map);
    const bool sparse = old_sparse || pax_sparse.used;
    if (old_sparse) {
        in_header = fill_old_sparse_header(&header, map, found.size);
        set_checksum(&header);
    }
    std::string records = std::move(entry.attribute_records);
    entry.attribute_records.clear();
    if (entry.source == DataOrigin::opened) {
        collect_attribute_records(context.attributes, entry.fd, false, false, messages, entry.path,
                                  &records);
    } else if (!entry.attributes_read && header.typeflag != TYPE_FLAG_HARD_LINK) {
        read_attributes_in(context, entry);
        records += entry.attribute_records;
    }
    ArchiveOutput& output = context.output;
    output.entry_starts();
    // One extended header per entry: the attributes join the format's own records.
    if (!records.empty() && !pax_records.empty()) {
        pax_records += records;
        records.clear();
    }
    if (!records.empty()) write_extended_header(output, stat, name, records);
    if (long_name) write_long_record(output, stat, TYPE_FLAG_LONG_NAME, name, name_len);
    if (long_link) write_long_record(output, stat, TYPE_FLAG_LONG_LINK, link.data(), link.size());
    if (!pax_records.empty()) {
        TarHeader extended;
        fill_pax_header(&extended, stat, pax_header_name(entry.name), pax_records.size());
        output.put_record(&extended, BLOCK_SIZE);
        output.put_record(pax_records.data(), pax_records.size());
        output.put_record(ZERO_BLOCK, (BLOCK_SIZE - pax_records.size() % BLOCK_SIZE) % BLOCK_SIZE);
    }
    output.put(&header, BLOCK_SIZE);
    if (!pax_sparse.map_text.empty()) {
        output.put(pax_sparse.map_text.data(), pax_sparse.map_text.size());
    }
    for (std::size_t next = in_header; old_sparse && next < map.size();) {
        char extension[BLOCK_SIZE];
        next = fill_old_sparse_extension(extension, map, next);
        output.put(extension, BLOCK_SIZE);
    }
    // Only a name that is in the archive may be linked to.
    // The table keeps the name as found: a hard link's target is transformed on its own.
    if (remember) remember_hard_link(context, as_found.c_str(), stat, path);
    bool whole = entry.link_error == 0;
    if (dumpdir_data) {
        output.put(entry.dumpdir.data(), entry.dumpdir.size());
    } else if (sparse) {
        whole = put_sparse_data(context, entry, map);
    } else if (entry.source != DataOrigin::none) {
        whole = put_data(context, entry, stat.size > 0 ? static_cast<uint64_t>(stat.size) : 0);
    }
    const uint64_t tail = output.bytes() % BLOCK_SIZE;
    if (tail != 0) output.put(ZERO_BLOCK, static_cast<std::size_t>(BLOCK_SIZE - tail));
    if (whole && context.removals != nullptr) context.removals->add(entry.path, found);
    return 0;
}
