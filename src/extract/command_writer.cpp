#include "extract/command_writer.h"

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string octal_mode(uint32_t mode) {
    std::string text;
    for (int shift = 9; shift >= 0; shift -= 3)
        text += static_cast<char>('0' + ((mode >> shift) & 7));
    return text;
}

}  // namespace

bool CommandWriter::begin(const Entry& entry) {
    if (!data_.begin(entry)) return false;
    int ends[2] = {-1, -1};
    if (platform_pipe(ends) != 0) {
        messages_.fatal(Msg::program_not_started, command_, platform_error_text(platform_error()));
    }
    // GNU tar's variables, as a script run by it reads them.
    const std::vector<std::string> variables = {
        "TAR_VERSION=1.34",
        "TAR_ARCHIVE=" + archive_name_,
        "TAR_VOLUME=1",
        "TAR_BLOCKING_FACTOR=" + std::to_string(blocking_factor_),
        "TAR_FORMAT=gnu",
        "TAR_FILETYPE=f",
        "TAR_FILENAME=" + entry.path,
        "TAR_REALNAME=" + entry.path,
        "TAR_UNAME=" + entry.uname,
        "TAR_GNAME=" + entry.gname,
        "TAR_UID=" + std::to_string(entry.stat.uid),
        "TAR_GID=" + std::to_string(entry.stat.gid),
        "TAR_MODE=" + octal_mode(entry.stat.mode & 07777),
        "TAR_MTIME=" + std::to_string(entry.stat.mtime),
        "TAR_ATIME=" + std::to_string(entry.stat.mtime),
        "TAR_CTIME=" + std::to_string(entry.stat.mtime),
        "TAR_SIZE=" + std::to_string(entry.stat.size),
    };
    std::vector<const char*> env;
    for (const std::string& variable : variables)
        env.push_back(variable.c_str());
    env.push_back(nullptr);
    const char* argv[] = {"/bin/sh", "-c", command_.c_str(), nullptr};
    handle_ = platform_start_program(argv, ends[0], 1, env.data());
    const int err = platform_error();
    (void)platform_close(ends[0]);  // the command's end: only it reads there
    if (handle_ < 0) {
        (void)platform_close(ends[1]);
        messages_.fatal(Msg::program_not_started, command_, platform_error_text(err));
    }
    pipe_ = ends[1];
    data_.set_descriptor(pipe_, true);
    return true;
}

void CommandWriter::end(const Entry& entry) {
    data_.end(entry);
    // Only written to: what the command did with it is its exit status.
    (void)platform_close(pipe_);
    pipe_ = -1;
    const int status = platform_wait_program(handle_);
    handle_ = -1;
    if (status == 0) return;
    if (status < 0) {
        messages_.say(Msg::program_not_started, command_, platform_error_text(platform_error()));
    } else if (status > 255) {
        messages_.say(Msg::program_killed, command_, status - 256);
    } else {
        messages_.say(Msg::program_failed, command_, status);
    }
    messages_.set_failed();
}
