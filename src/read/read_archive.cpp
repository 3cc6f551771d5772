#include "read/read_archive.h"

#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "format/tar_header.h"
#include "listing/list_entry.h"
#include "platform/platform.h"
#include "read/archive_read.h"
#include "read/archive_source.h"
#include "read/extract_entry.h"
#include "read/header_decode.h"

bool pre_posix_warned = false;

void reset_read_state() {
    pre_posix_warned = false;
    archive_read_reset();
}

namespace {

constexpr int LONG_RECORD_MAX = 4096;

// Takes in the text of a long-name ('L') or long-link ('K') record as the path or link
// target of the next entry.
void read_long_record(const TarHeader* header, int64_t size) {
    if (size < 1 || size > LONG_RECORD_MAX) fatal("invalid GNU extension tar header\n");
    const bool is_name = header->typeflag == TYPE_FLAG_LONG_NAME;
    if (size > PLATFORM_PATH_MAX) fatal(is_name ? "file name too long" : "link target too long");
    static char record[LONG_RECORD_MAX];
    const int occupied = static_cast<int>(round_up_to_block(size));
    if (archive_read(archive_fd, record, occupied) != occupied) fatal("short read");
    char* text = is_name ? path_buffer : link_buffer;
    std::memcpy(text, record, static_cast<std::size_t>(size));
    text[size] = '\0';
}

}  // namespace

void skip_entry_data(int64_t size) {
    const uint64_t occupied = round_up_to_block(size);
    if (occupied == 0) return;
    if (archive_skip(archive_fd, static_cast<int64_t>(occupied)) !=
        static_cast<int64_t>(occupied)) {
        fatal("short read\n");
    }
}

int read_archive(RunMode mode, char* archive_name, const char* change_dir) {
    archive_fd = open_archive_source(archive_name);
    if (change_dir != nullptr && platform_chdir(change_dir) != 0) fatal("chdir");

    TarHeader header;
    char* block = reinterpret_cast<char*>(&header);
    for (;;) {
        const int got = archive_read(archive_fd, block, BLOCK_SIZE);
        if (got == 0) break;
        if (got != BLOCK_SIZE) fatal("unexpected end of tar file\n");
        if (header.name[0] == '\0') break;
        if (!magic_is_ustar(&header) && !pre_posix_warned) {
            write_message("tar: warning: pre-POSIX tar file!\n");
            pre_posix_warned = true;
        }
        if (!mode_is_plausible(header.mode)) {
            fatal("tar: this does not look like a tar file to me\n");
        }
        header.uname[sizeof header.uname - 1] = '\0';
        header.gname[sizeof header.gname - 1] = '\0';

        EntryStat stat;
        decode_header(&header, &stat);
        const bool carry_over = is_carry_over_record(&header);
        if (!carry_over) {
            assemble_paths(&header, path_buffer, link_buffer);
            apply_old_directory_rule(&header, path_buffer, &stat);
        }
        list_entry(&stat, &header, path_buffer);

        if (header.typeflag == TYPE_FLAG_LONG_NAME || header.typeflag == TYPE_FLAG_LONG_LINK) {
            read_long_record(&header, stat.st_size);
            continue;
        }
        const FileHandle file = mode == RunMode::extract ? extract_entry(&stat, &header) : NO_FILE;
        if (file != NO_FILE) {
            copy_entry_data(file, &stat);
        } else {
            skip_entry_data(stat.st_size);
        }
        if (!carry_over) {
            path_buffer[0] = '\0';
            link_buffer[0] = '\0';
        }
    }
    archive_read_finish(archive_fd);
    return run_status;
}
