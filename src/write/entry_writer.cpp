#include "write/entry_writer.h"

#include <cstring>
#include <new>
#include <string>

#include "format/header_encode.h"
#include "platform/platform.h"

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
void list_created(Lister& lister, const EntryStat& stat, const TarHeader& header, const char* name,
                  const std::string& link) {
    if (!lister.active()) return;
    Entry entry;
    entry.stat = stat;
    entry.typeflag = header.typeflag;
    entry.path = name;
    entry.link = link;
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
    }
    if (entry.source != DataOrigin::failed) return true;
    context.messages.report(Action::open_file, entry.path.c_str(), entry.open_error);
    context.messages.set_failed();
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

// Puts the `size` bytes of the open file of `entry` (all of them, or the run ends).
void put_data(CreateContext& context, PreparedEntry& entry, uint64_t size) {
    ArchiveOutput& output = context.output;
    if (entry.source == DataOrigin::opened) {
        output.put_file_data(entry.fd, size);
        (void)platform_close(entry.fd);
    } else {
        FileRead* read = context.read_ahead->take_oldest();
        if (read->unread) {
            output.put_file_data(read->fd, size);
        } else {
            // The bytes the reader had, then how its read ended, as a read here would have.
            output.put(read->data, read->got);
            if (read->error != 0) context.messages.fatal(Msg::read_error);
            if (read->ended) context.messages.fatal(Msg::early_eof);
            if (read->got < size) output.put_file_data(read->fd, size - read->got);
        }
        context.read_ahead->release();
    }
    entry.fd = -1;
    entry.source = DataOrigin::none;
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
    if (kind == WalkKind::no_stat) return;
    const uint32_t type = file_type(stat.mode);
    if (type == TYPE_SYMLINK) read_link(object.dir, object.leaf, entry);
    if (type == TYPE_REGULAR) entry->source = DataOrigin::open_later;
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
        messages.report(Action::stat, path, entry.stat_error);
        messages.set_failed();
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
        messages.say(Msg::archive_not_archived, path);
        return 0;
    }

    EntryStat stat = found;
    if (context.has_mtime) stat.mtime = context.mtime;
    const char* uname = "";
    const char* gname = "";
    context.owners.apply(&stat, &uname, &gname);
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
        } else {
            remember = true;
        }
    }
    std::memcpy(header.linkname, link.data(),
                link.size() < sizeof header.linkname ? link.size() : sizeof header.linkname);

    const bool long_name = name_len > NAME_FIELD;
    const bool long_link = link.size() > LINK_FIELD;
    fill_device_fields(&header, &stat, long_name || long_link);
    set_checksum(&header);
    list_created(context.lister, stat, header, name, link);

    if (header.typeflag != TYPE_FLAG_REGULAR) {
        drop_file(context, entry);
    } else if (!open_file(context, entry)) {
        return 0;
    }
    ArchiveOutput& output = context.output;
    if (long_name) write_long_record(output, stat, TYPE_FLAG_LONG_NAME, name, name_len);
    if (long_link) write_long_record(output, stat, TYPE_FLAG_LONG_LINK, link.data(), link.size());
    output.put(&header, BLOCK_SIZE);
    // Only a name that is in the archive may be linked to.
    if (remember) remember_hard_link(context, name, stat, path);
    if (entry.source != DataOrigin::none) {
        put_data(context, entry, stat.size > 0 ? static_cast<uint64_t>(stat.size) : 0);
    }
    const uint64_t tail = output.bytes() % BLOCK_SIZE;
    if (tail != 0) output.put(ZERO_BLOCK, static_cast<std::size_t>(BLOCK_SIZE - tail));
    return 0;
}
