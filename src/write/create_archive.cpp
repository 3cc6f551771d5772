#include "write/create_archive.h"

#include <cstdio>
#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "format/tar_header.h"
#include "listing/output_stream.h"
#include "platform/platform.h"
#include "write/add_entry.h"
#include "write/archive_write.h"
#include "write/walk_tree.h"

namespace {

constexpr char COMPRESS_OPTION[] = "--use-compress-program";
constexpr std::size_t COMPRESS_OPTION_LEN = sizeof COMPRESS_OPTION - 1;

const char ZERO_RECORD[RECORD_SIZE] = {};

[[noreturn]] void fatal_failure(const char* action, const char* path) {
    report_failure(action, path);
    fatal("");  // the report is the message; the run ends as on every fatal condition
}

// The callback of the walk: a socket is reported and left out, and the walk goes on.
int archive_walked(const char* path, const EntryStat* stat, int kind) {
    add_entry(path, stat, kind);
    return 0;
}

// Names are shortened by the directory that is current when the operand is reached.
void take_cwd_prefix() {
    cwd_prefix_len = 0;
    if (platform_getcwd(cwd_prefix, sizeof cwd_prefix) == 0) {
        cwd_prefix_len = static_cast<int>(std::strlen(cwd_prefix));
    }
}

void archive_operand(const char* operand) {
    EntryStat stat;
    if (platform_stat(operand, &stat) != 0) {
        report_failure("stat", operand);
        run_status = 1;
        return;
    }
    cwd_prefix_len = 0;
    const uint32_t type = file_type(stat.st_mode);
    if (type == TYPE_DIRECTORY) {
        // An absolute operand keeps the full paths the walker builds.
        if (operand[0] != '/') take_cwd_prefix();
        walk_tree(operand, archive_walked, 100);
    } else {
        take_cwd_prefix();
        add_entry(operand, &stat, type == TYPE_SYMLINK ? WALK_SYMLINK : WALK_FILE);
    }
}

}  // namespace

int create_archive(const char* archive_name, char** operands, int operand_count,
                   const char* change_dir) {
    if (std::strcmp(archive_name, "-") == 0) {
        archive_fd = 1;
    } else {
        archive_fd = platform_create_archive(archive_name);
        if (archive_fd < 0) fatal_failure("create archive", archive_name);
    }
    if (change_dir != nullptr && platform_chdir(change_dir) != 0) fatal("chdir");
    if (compress_mode != 0) std::fprintf(stderr, "compression not supported on win32!\n");

    for (int i = 0; i < operand_count; ++i) {
        const char* operand = operands[i];
        if (std::strcmp(operand, "-C") == 0) {
            ++i;  // and its directory
            continue;
        }
        if (std::strncmp(operand, COMPRESS_OPTION, COMPRESS_OPTION_LEN) == 0) {
            if (operand[COMPRESS_OPTION_LEN] != '=') ++i;  // and its program name
            continue;
        }
        archive_operand(operand);
    }

    // At least one zero block ends the archive, and it fills the last record.
    const auto fill = static_cast<std::size_t>(RECORD_SIZE - archive_bytes % RECORD_SIZE);
    archive_put(ZERO_RECORD, fill);
    archive_flush();
    if (platform_close(archive_fd) != 0) fatal("write error!\n");
    stream_flush(&stdout_stream);
    return run_status;
}
