#include "common/filter_program.h"

#include <vector>

#include "common/shell_words.h"
#include "platform/platform.h"

FilterProgram::FilterProgram(const std::string& command, bool decompress, int in, int out,
                             Messages& messages, std::string out_file)
    : out_file_(std::move(out_file)), messages_(messages) {
    std::vector<std::string> words;
    if (!split_shell_words(command, &words) || words.empty()) {
        remove_output();
        messages.fatal(Msg::program_not_started, command, "not a command");
    }
    if (decompress) words.emplace_back("-d");
    name_ = words[0];
    std::vector<const char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    handle_ = platform_start_program(argv.data(), in, out);
    if (handle_ < 0) {
        const int err = platform_error();
        remove_output();
        messages.fatal(Msg::program_not_started, name_, platform_error_text(err));
    }
}

void FilterProgram::remove_output() {
    // Only a regular file: a device or a pipe named as the archive stays.
    if (out_file_.empty()) return;
    const int fd = platform_open_read(out_file_.c_str());
    const bool regular = fd >= 0 && platform_regular_file_size(fd) >= 0;
    if (fd >= 0) (void)platform_close(fd);                       // only looked at
    if (regular) (void)platform_remove_file(out_file_.c_str());  // gone already: fine
    out_file_.clear();
}

FilterProgram::~FilterProgram() {
    if (handle_ > 0) (void)platform_wait_program(handle_);  // the run is ending anyway
}

bool FilterProgram::finish() {
    if (handle_ < 0) return succeeded_;  // waited for already
    const int status = platform_wait_program(handle_);
    const int err = platform_error();
    handle_ = -1;
    succeeded_ = status == 0;
    if (succeeded_) return true;
    if (status < 0) {
        messages_.say(Msg::program_not_started, name_, platform_error_text(err));
    } else if (status > 255) {
        messages_.say(Msg::program_killed, name_, status - 256);
    } else {
        messages_.say(Msg::program_failed, name_, status);
    }
    messages_.set_failed();
    remove_output();
    return false;
}
