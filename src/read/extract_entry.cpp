#include "read/extract_entry.h"

#include "common/report.h"
#include "common/run_state.h"
#include "read/archive_read.h"
#include "read/entry_path.h"

namespace {

constexpr int PIECE_SIZE = 1024;

}  // namespace

void make_parent_dirs(char* path) {
    for (char* p = path; *p != '\0'; ++p) {
        if (!is_path_separator(*p, PLATFORM_PATH_STYLE) || p[1] == '\0') continue;
        const char separator = *p;
        *p = '\0';
        platform_mkdir(path);  // results ignored: existing directories are the normal case
        *p = separator;
    }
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
        if (platform_mkdir(path_buffer) != 0) report_failure("create directory", path_buffer);
    } else {
        const FileHandle file = platform_create_file(path_buffer);
        if (file != NO_FILE) return file;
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
    if (platform_file_close(file) != 0) fatal("short write\n");
}
