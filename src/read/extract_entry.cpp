#include "read/extract_entry.h"

#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "read/archive_read.h"
#include "read/entry_path.h"

namespace {

constexpr int PIECE_SIZE = 1024;
// Data of at least this size goes from archive to file inside the kernel, in steps of at
// most KERNEL_COPY_MAX bytes.
constexpr uint64_t KERNEL_COPY_MIN = 256 * 1024;
constexpr uint64_t KERNEL_COPY_MAX = 1 << 30;

// The file handed out by extract_entry that copy_entry_data has not closed yet; a run that
// ended inside its data leaves it open.
FileHandle open_output = NO_FILE;

// Directories this run has made: every component prefix of known_dirs is one, so later
// entries need not ask for them again. Archives list a directory's entries together, so
// one chain serves most of them.
char known_dirs[PLATFORM_PATH_MAX + 1];
std::size_t known_len = 0;

// Whether the first `len` bytes of `path` name a directory of the chain.
bool is_known(const char* path, std::size_t len) {
    return len <= known_len && std::memcmp(path, known_dirs, len) == 0 &&
           (len == known_len || is_path_separator(known_dirs[len], PLATFORM_PATH_STYLE));
}

void remember_chain(const char* path, std::size_t len) {
    if (len == 0 || is_known(path, len) || len > PLATFORM_PATH_MAX) return;
    std::memcpy(known_dirs, path, len);
    known_len = len;
}

}  // namespace

void note_directory_made(const char* path) {
    remember_chain(path, std::strlen(path));
}

void forget_made_directories() {
    known_len = 0;
}

void make_parent_dirs(char* path) {
    bool chain = true;          // every directory before `p` is known to exist
    std::size_t chain_len = 0;  // the length of that part of the path
    const char* component = path;
    for (char* p = path; *p != '\0'; ++p) {
        if (!is_path_separator(*p, PLATFORM_PATH_STYLE)) continue;
        const auto len = static_cast<std::size_t>(p - path);
        const auto component_len = static_cast<std::size_t>(p - component);
        component = p + 1;
        if (p[1] == '\0') break;
        // "." and empty components name a directory already on the way.
        if (component_len == 0 || (component_len == 1 && p[-1] == '.')) continue;
        if (chain && is_known(path, len)) {
            chain_len = len;
            continue;
        }
        const char separator = *p;
        *p = '\0';
        const bool made = platform_mkdir(path) == 0;
        *p = separator;
        if (chain && made) {
            chain_len = len;
        } else {
            chain = false;
        }
    }
    remember_chain(path, chain_len);
}

FileHandle extract_entry(const EntryStat* stat, const TarHeader* header) {
    make_relative(path_buffer);
    if (has_parent_component(path_buffer)) {
        report_failure_error("extract", path_buffer, platform_error_not_permitted());
        run_status = 1;
        return NO_FILE;
    }
    if (unlink_first && platform_unlink(path_buffer) != 0) {
        report_failure("delete file", path_buffer);
    }
    make_parent_dirs(path_buffer);

    const uint32_t type = file_type(stat->st_mode);
    if (header->typeflag == TYPE_FLAG_HARD_LINK) {
        report_failure_error("create link", path_buffer, platform_error_not_supported());
    } else if (type == TYPE_SYMLINK) {
        report_failure_error("create symlink", path_buffer, platform_error_not_supported());
    } else if (type == TYPE_CHAR_DEVICE || type == TYPE_BLOCK_DEVICE || type == TYPE_FIFO) {
        report_failure_error("mknod", path_buffer, platform_error_not_supported());
    } else if (type == TYPE_DIRECTORY) {
        if (platform_mkdir(path_buffer) != 0) {
            report_failure("create directory", path_buffer);
        } else {
            note_directory_made(path_buffer);
        }
    } else {
        const FileHandle file = platform_create_file(path_buffer);
        if (file != NO_FILE) return open_output = file;
        report_failure("create file", path_buffer);
        run_status = 1;
    }
    return NO_FILE;
}

namespace {

// Writes `count` bytes to the extracted file; a file that takes fewer ends the run.
void write_or_die(FileHandle file, const char* bytes, std::size_t count) {
    if (count == 0) return;
    if (platform_file_write(file, bytes, count) != static_cast<long>(count)) fatal("short write\n");
}

// The entry's data is consumed in pieces of PIECE_SIZE bytes, each written only once it has
// arrived whole: a cut archive leaves the file with the pieces before the cut. Returns how
// many bytes after the first `consumed` may be taken when `available` bytes have arrived.
uint64_t usable_bytes(uint64_t consumed, uint64_t available, uint64_t occupied) {
    const uint64_t end = available >= occupied ? occupied : available / PIECE_SIZE * PIECE_SIZE;
    return end > consumed ? end - consumed : 0;
}

// Of `usable` bytes after the first `consumed`, those that are file data, not block fill.
uint64_t data_part(uint64_t consumed, uint64_t usable, uint64_t data) {
    if (consumed >= data) return 0;
    return data - consumed < usable ? data - consumed : usable;
}

// Uncompressed input: the bytes are written straight from the read-ahead buffer.
void copy_buffered(FileHandle file, uint64_t data, uint64_t occupied) {
    uint64_t consumed = 0;
    while (consumed < occupied) {
        const char* bytes = nullptr;
        const long held = archive_buffered(&bytes);
        const uint64_t usable =
            usable_bytes(consumed, consumed + static_cast<uint64_t>(held), occupied);
        if (usable > 0) {
            write_or_die(file, bytes, static_cast<std::size_t>(data_part(consumed, usable, data)));
            archive_consume(static_cast<long>(usable));
            consumed += usable;
            continue;
        }
        if (held == 0 && consumed < data && data - consumed >= KERNEL_COPY_MIN) {
            // Large data: let the kernel move it, never past the last whole piece that the
            // input holds.
            const int64_t in_input = archive_input_left(archive_fd);
            const uint64_t limit =
                in_input < 0
                    ? 0
                    : usable_bytes(consumed, consumed + static_cast<uint64_t>(in_input), occupied);
            uint64_t want = data_part(consumed, limit, data);
            if (want > KERNEL_COPY_MAX) want = KERNEL_COPY_MAX;
            const long copied =
                want > 0 ? archive_copy_to_file(archive_fd, file, static_cast<long>(want)) : -1;
            if (copied > 0) {
                consumed += static_cast<uint64_t>(copied);
                continue;
            }
        }
        const long now = archive_fill(archive_fd);
        if (now <= held) fatal("short read\n");
    }
}

// Compressed input: inflated into a chunk buffer, then written.
void copy_inflated(FileHandle file, uint64_t data, uint64_t occupied) {
    static char chunk[64 * PIECE_SIZE];
    uint64_t consumed = 0;
    while (consumed < occupied) {
        const uint64_t left = occupied - consumed;
        const int want =
            left < sizeof chunk ? static_cast<int>(left) : static_cast<int>(sizeof chunk);
        const int got = archive_read(archive_fd, chunk, want);
        const uint64_t usable =
            got < 0 ? 0 : usable_bytes(consumed, consumed + static_cast<uint64_t>(got), occupied);
        write_or_die(file, chunk, static_cast<std::size_t>(data_part(consumed, usable, data)));
        if (got != want) fatal("short read\n");
        consumed += usable;
    }
}

}  // namespace

void copy_entry_data(FileHandle file, const EntryStat* stat) {
    const uint64_t occupied = round_up_to_block(stat->st_size);
    const uint64_t data = stat->st_size > 0 ? static_cast<uint64_t>(stat->st_size) : 0;
    if (compress_mode == 0) {
        copy_buffered(file, data, occupied);
    } else {
        copy_inflated(file, data, occupied);
    }
    if (platform_file_set_times(file, stat->st_mtime) != 0) {
        report_failure("set utime of ", path_buffer);
    }
    open_output = NO_FILE;
    if (platform_file_close(file) != 0) fatal("short write\n");
}

void reset_extract_state() {
    // The run that left it has ended already; what it wrote is all there is.
    if (open_output != NO_FILE) (void)platform_file_close(open_output);
    open_output = NO_FILE;
    forget_made_directories();
}
