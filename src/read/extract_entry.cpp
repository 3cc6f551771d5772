#include "read/extract_entry.h"

#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "read/archive_read.h"

namespace {

constexpr int PIECE_SIZE = 1024;

// The file handed out by extract_entry that copy_entry_data has not closed yet; a run that
// ended inside its data leaves it open.
FileHandle open_output = NO_FILE;

// Removes one trailing '/' and every leading '/'.
void trim_slashes(char* path) {
    std::size_t n = std::strlen(path);
    if (n > 0 && path[n - 1] == '/') path[--n] = '\0';
    std::size_t lead = 0;
    while (path[lead] == '/') ++lead;
    if (lead > 0) std::memmove(path, path + lead, n - lead + 1);
}

}  // namespace

bool has_parent_component(const char* path) {
    const char* p = path;
    for (;;) {
        const char* end = std::strchr(p, '/');
        const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return true;
        if (end == nullptr) return false;
        p = end + 1;
    }
}

void make_parent_dirs(char* path) {
    for (char* p = path; *p != '\0'; ++p) {
        if (*p != '/' || p[1] == '\0') continue;
        *p = '\0';
        platform_mkdir(path);
        *p = '/';
    }
}

FileHandle extract_entry(const EntryStat* stat, const TarHeader* header) {
    trim_slashes(path_buffer);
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
        if (platform_mkdir(path_buffer) != 0) report_failure("create directory", path_buffer);
    } else {
        const FileHandle file = platform_create_file(path_buffer);
        if (file != NO_FILE) return open_output = file;
        report_failure("create file", path_buffer);
        run_status = 1;
    }
    return NO_FILE;
}

void copy_entry_data(FileHandle file, const EntryStat* stat) {
    static char piece[PIECE_SIZE];
    uint64_t left = round_up_to_block(stat->st_size);
    uint64_t to_write = stat->st_size > 0 ? static_cast<uint64_t>(stat->st_size) : 0;
    while (left > 0) {
        const int n = left < PIECE_SIZE ? static_cast<int>(left) : PIECE_SIZE;
        if (archive_read(archive_fd, piece, n) != n) fatal("short read\n");
        const auto w = static_cast<std::size_t>(to_write < static_cast<uint64_t>(n) ? to_write : static_cast<uint64_t>(n));
        if (platform_file_write(file, piece, w) != static_cast<long>(w)) fatal("short write\n");
        to_write -= w;
        left -= static_cast<uint64_t>(n);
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
}
