#include "driver/command_line.h"

#include <cstdio>
#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "platform/platform.h"
#include "read/read_archive.h"
#include "write/create_archive.h"

namespace {

constexpr char USAGE[] = "usage: tar czvf file.tar.gz filename...\n       tar xzvUf file.tar.gz\n";
constexpr char COMPRESS_OPTION[] = "--use-compress-program";
constexpr char COMPRESS_OPTION_WITH_VALUE[] = "--use-compress-program=";

}  // namespace

void parse_command_line(int argc, char** argv, CommandLine* line) {
    if (argc < 2) fatal(USAGE);
    const char* letters = argv[1];
    switch (letters[0]) {
        case 'c':
            line->mode = RunMode::create;
            break;
        case 'x':
            line->mode = RunMode::extract;
            break;
        case 't':
            line->mode = RunMode::list;
            break;
        default:
            fatal("unknown command, expected [ctx]\n");
    }

    bool has_f = false;
    for (const char* p = letters; *p != '\0'; ++p) {
        if (*p == 'v') ++verbosity;
        if (*p == 'U') unlink_first = true;
        if (*p == 'f') has_f = true;
    }
    if (std::strchr(letters, 'z') != nullptr) compress_mode = 1;
    if (std::strchr(letters, 'I') != nullptr) compress_mode = 2;
    if (std::strchr(letters, 'j') != nullptr) compress_mode = 2;

    // Every command needs an archive: without 'f' and its argument there is nothing to run.
    if (!has_f || argc < 3) fatal(USAGE);
    line->archive_name = argv[2];
    line->operands = argv + 3;
    line->operand_count = argc - 3;

    line->change_dir = nullptr;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-C") == 0) {
            line->change_dir = i + 1 < argc ? argv[i + 1] : nullptr;
        } else if (std::strcmp(arg, COMPRESS_OPTION) == 0 ||
                   std::strncmp(arg, COMPRESS_OPTION_WITH_VALUE,
                                sizeof COMPRESS_OPTION_WITH_VALUE - 1) == 0) {
            compress_mode = 1;
        }
    }
}

int run_command(const CommandLine* line) {
    switch (line->mode) {
        case RunMode::list:
            ++verbosity;
            return read_archive(RunMode::list, line->archive_name, line->change_dir);
        case RunMode::extract:
            return read_archive(RunMode::extract, line->archive_name, line->change_dir);
        case RunMode::create:
            return create_archive(line->archive_name, line->operands, line->operand_count,
                                  line->change_dir);
    }
    return 1;
}

int tar_main(int argc, char** argv) {
    platform_init_binary_mode();
    platform_init_broken_pipe();
    if (platform_socket_startup() != 0) {
        std::fprintf(stderr, "no suitable winsock version found!\n");
        return 2;
    }
    CommandLine line{};
    parse_command_line(argc, argv, &line);
    return run_command(&line);
}
