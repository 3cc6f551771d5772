#include "volume/volume_script.h"

#include <vector>

#include "platform/platform.h"

namespace {

// The descriptor the script finds its channel on, and the most of a name it may send.
constexpr int SCRIPT_CHANNEL_FD = 3;
constexpr std::size_t NAME_MAX_BYTES = 4096;

}  // namespace

bool run_volume_script(const VolumeScript& script, int next, const std::string& archive,
                       std::string* name, Messages& messages) {
    int ends[2] = {-1, -1};
    if (platform_pipe(ends) != 0) {
        messages.say(Msg::program_not_started, script.command,
                     platform_error_text(platform_error()));
        return false;
    }
    const std::vector<std::string> variables = {
        "TAR_VERSION=1.34",
        "TAR_ARCHIVE=" + archive,
        "TAR_VOLUME=" + std::to_string(next),
        "TAR_SUBCOMMAND=" + script.subcommand,
        "TAR_BLOCKING_FACTOR=" + std::to_string(script.blocking_factor),
        "TAR_FORMAT=" + script.format,
        "TAR_FD=" + std::to_string(SCRIPT_CHANNEL_FD),
    };
    std::vector<const char*> env;
    for (const std::string& variable : variables)
        env.push_back(variable.c_str());
    env.push_back(nullptr);
    const char* argv[] = {"/bin/sh", "-c", script.command.c_str(), nullptr};
    // The script reads nothing of ours; its output is the run's own.
    const long handle = platform_start_program(argv, 0, 1, env.data(), ends[1]);
    const int start_error = platform_error();
    (void)platform_close(ends[1]);  // the script's end: only it writes there
    if (handle < 0) {
        (void)platform_close(ends[0]);
        messages.say(Msg::program_not_started, script.command, platform_error_text(start_error));
        return false;
    }
    // Read to the end (the script's exit closes its end), keeping the first line.
    std::string said;
    char buffer[512];
    long n = 0;
    while ((n = platform_read(ends[0], buffer, sizeof buffer)) > 0) {
        if (said.size() < NAME_MAX_BYTES) said.append(buffer, static_cast<std::size_t>(n));
    }
    (void)platform_close(ends[0]);  // only read from
    const int status = platform_wait_program(handle);
    if (status != 0) {
        if (status > 255) {
            messages.say(Msg::program_killed, script.command, status - 256);
        } else if (status < 0) {
            messages.say(Msg::program_not_started, script.command,
                         platform_error_text(platform_error()));
        } else {
            messages.say(Msg::program_failed, script.command, status);
        }
        return false;
    }
    const std::size_t end = said.find('\n');
    if (end != std::string::npos) said.erase(end);
    if (!said.empty()) *name = said;
    return true;
}

void write_volno_file(const std::string& path, int number, Messages& messages) {
    const std::string text = std::to_string(number) + "\n";
    const int fd = platform_create_archive(path.c_str());
    const bool written =
        fd >= 0 && platform_write(fd, text.data(), text.size()) == static_cast<long>(text.size());
    const int err = platform_error();
    if (fd >= 0 && platform_close(fd) != 0 && written) {
        messages.report_last_error(Action::create_file, path.c_str());
        messages.set_failed();
        return;
    }
    if (!written) {
        messages.report(Action::create_file, path.c_str(), err);
        messages.set_failed();
    }
}
