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

}  // namespace

int add_entry(CreateContext& context, const char* path, const EntryStat& stat, WalkKind kind) {
    Messages& messages = context.messages;
    if (kind == WalkKind::no_stat) {
        messages.report_last_error(Action::stat, path);
        messages.set_failed();
        return 0;
    }
    const uint32_t type = file_type(stat.mode);
    if (type == TYPE_SOCKET) {
        // No call failed: say what the refusal means instead of a stale error.
        messages.report(Action::archive_socket, path, platform_error_not_supported());
        return 1;
    }

    // The working directory's text has the platform's separators; the archive has '/'.
    const std::string archived = with_forward_slashes(archived_name(
        path, context.cwd_prefix.c_str(), static_cast<int>(context.cwd_prefix.size())));
    const char* name = archived.c_str();
    const std::size_t name_len = std::strlen(name);
    TarHeader header;
    fill_header(&header, &stat, name);

    // The link target: a symbolic link's, or the earlier name of a hard link. It travels
    // whole in a long-link record when it is long.
    std::string link;
    if (type == TYPE_SYMLINK) {
        char target[PLATFORM_PATH_MAX + 1];
        const long n = platform_readlink(path, target, sizeof target - 1);
        if (n < 0) {
            messages.report_last_error(Action::read_link, path);
            messages.set_failed();
        } else {
            // Linux targets are shorter than the buffer; elsewhere a longer one is cut.
            const std::size_t length = static_cast<std::size_t>(n) < sizeof target - 1
                                           ? static_cast<std::size_t>(n)
                                           : sizeof target - 1;
            link.assign(target, length);
        }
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

    int fd = -1;
    if (header.typeflag == TYPE_FLAG_REGULAR) {
        fd = platform_open_regular(path);
        if (fd < 0) {
            messages.report_last_error(Action::open_file, path);
            messages.set_failed();
            return 0;
        }
    }
    ArchiveOutput& output = context.output;
    if (long_name) write_long_record(output, stat, TYPE_FLAG_LONG_NAME, name, name_len);
    if (long_link) write_long_record(output, stat, TYPE_FLAG_LONG_LINK, link.data(), link.size());
    output.put(&header, BLOCK_SIZE);
    // Only a name that is in the archive may be linked to.
    if (remember) remember_hard_link(context, name, stat, path);
    if (fd >= 0) {
        output.put_file_data(fd, stat.size > 0 ? static_cast<uint64_t>(stat.size) : 0);
        // Only read from: closing cannot lose anything.
        (void)platform_close(fd);
    }
    const uint64_t tail = output.bytes() % BLOCK_SIZE;
    if (tail != 0) output.put(ZERO_BLOCK, static_cast<std::size_t>(BLOCK_SIZE - tail));
    return 0;
}
