#include "driver/snapshot_io.h"

#include "platform/platform.h"

int open_snapshot_file(const std::string& path, Messages& messages) {
    const int fd = platform_open_update(path.c_str(), true);
    if (fd < 0) {
        messages.report_last_error(Action::read_snapshot, path.c_str());
        messages.end_run();
    }
    return fd;
}

std::optional<Snapshot> read_snapshot_file(int fd, const std::string& path, Messages& messages) {
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const long got = platform_read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            messages.report_last_error(Action::read_snapshot, path.c_str());
            messages.end_run();
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.empty()) return std::nullopt;
    Snapshot snapshot;
    if (!parse_snapshot(text, &snapshot)) messages.fatal(Msg::bad_snapshot, path.c_str());
    return snapshot;
}

void write_snapshot_file(int fd, const std::string& path, const std::string& text,
                         Messages& messages) {
    // A device (/dev/null) takes the bytes as they come; a file is emptied first.
    bool ok = platform_regular_file_size(fd) < 0 ||
              (platform_seek(fd, 0) == 0 && platform_set_file_size(fd, 0) == 0);
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const long wrote = platform_write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (!ok) {
        messages.report_last_error(Action::write_snapshot, path.c_str());
        messages.set_failed();
        (void)platform_close(fd);  // the failure is reported already
        return;
    }
    if (platform_close(fd) != 0) {
        messages.report_last_error(Action::write_snapshot, path.c_str());
        messages.set_failed();
    }
}
