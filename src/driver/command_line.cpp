#include "driver/command_line.h"

#include <cstring>

#include "platform/platform.h"
#include "read/read_driver.h"
#include "write/create_driver.h"

namespace {

constexpr char COMPRESS_OPTION[] = "--use-compress-program";
constexpr char CA_FILE_OPTION[] = "--cacert";
constexpr std::size_t COMPRESS_OPTION_LEN = sizeof COMPRESS_OPTION - 1;

bool is_compress_option(const char* arg) {
    return std::strncmp(arg, COMPRESS_OPTION, COMPRESS_OPTION_LEN) == 0 &&
           (arg[COMPRESS_OPTION_LEN] == '\0' || arg[COMPRESS_OPTION_LEN] == '=');
}

}  // namespace

RunOptions parse_command_line(int argc, const char* const* argv, Messages& messages) {
    if (argc < 2) messages.fatal(Msg::usage);
    RunOptions options;
    const char* letters = argv[1];
    switch (letters[0]) {
        case 'c':
            options.mode = RunMode::create;
            break;
        case 'x':
            options.mode = RunMode::extract;
            break;
        case 't':
            options.mode = RunMode::list;
            break;
        default:
            messages.fatal(Msg::unknown_command);
    }

    bool has_f = false;
    for (const char* p = letters; *p != '\0'; ++p) {
        if (*p == 'v') ++options.verbosity;
        if (*p == 'U') options.unlink_first = true;
        if (*p == 'f') has_f = true;
    }
    if (std::strchr(letters, 'z') != nullptr) options.compression = CompressionRequest::gzip;
    if (std::strchr(letters, 'I') != nullptr) options.compression = CompressionRequest::other;
    if (std::strchr(letters, 'j') != nullptr) options.compression = CompressionRequest::other;

    // Every command needs an archive: without 'f' and its argument there is nothing to run.
    if (!has_f || argc < 3) messages.fatal(Msg::usage);
    options.archive_name = argv[2];

    // Options are whole arguments anywhere after the letters; the archive argument is looked
    // at too. The last "-C" counts, and one at the very end names no directory.
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-C") == 0) {
            options.has_change_dir = i + 1 < argc;
            options.change_dir = i + 1 < argc ? argv[i + 1] : "";
        } else if (std::strcmp(arg, CA_FILE_OPTION) == 0) {
            if (i + 1 < argc) options.ca_file = argv[i + 1];
        } else if (is_compress_option(arg)) {
            options.compression = CompressionRequest::gzip;
        }
    }

    // The operands: what follows the archive argument, less the options and their values.
    for (int i = 3; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-C") == 0 || std::strcmp(arg, CA_FILE_OPTION) == 0) {
            ++i;  // and its value
            continue;
        }
        if (std::strncmp(arg, COMPRESS_OPTION, COMPRESS_OPTION_LEN) == 0) {
            if (arg[COMPRESS_OPTION_LEN] != '=') ++i;  // and its program name
            continue;
        }
        options.operands.emplace_back(arg);
    }
    return options;
}

int run_command(const RunOptions& options, Messages& messages) {
    switch (options.mode) {
        case RunMode::list:
        case RunMode::extract:
            return read_archive(options, messages);
        case RunMode::create:
            return create_archive(options, messages);
    }
    return 1;
}

int tar_main(int argc, char** argv) {
    platform_init_binary_mode();
    platform_init_broken_pipe();
    Messages messages;
    if (platform_socket_startup() != 0) {
        messages.say(Msg::no_winsock);
        return 2;
    }
    const RunOptions options = parse_command_line(argc, argv, messages);
    return run_command(options, messages);
}
