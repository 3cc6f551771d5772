#include "driver/snapshot_io.h"

#include "platform/platform.h"

std::optional<Snapshot> read_snapshot_file(const std::string& path, Messages& messages) {
    const int fd = platform_open_read(path.c_str());
    if (fd < 0) {
        const int err = platform_error();
        if (platform_error_kind(err) == ErrorKind::missing) return std::nullopt;
        messages.report(Action::read_snapshot, path.c_str(), err);
        messages.end_run();
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const long got = platform_read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            const int err = platform_error();
            (void)platform_close(fd);  // only read from: closing cannot lose anything
            messages.report(Action::read_snapshot, path.c_str(), err);
            messages.end_run();
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    (void)platform_close(fd);  // only read from: closing cannot lose anything
    if (text.empty()) return std::nullopt;
    Snapshot snapshot;
    if (!parse_snapshot(text, &snapshot)) messages.fatal(Msg::bad_snapshot, path.c_str());
    return snapshot;
}

void write_snapshot_file(const std::string& path, const std::string& text, Messages& messages) {
    const int fd = platform_create_archive(path.c_str());
    if (fd < 0) {
        messages.report_last_error(Action::write_snapshot, path.c_str());
        messages.set_failed();
        return;
    }
    std::size_t done = 0;
    bool failed = false;
    while (done < text.size()) {
        const long wrote = platform_write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            failed = true;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (failed) {
        messages.report_last_error(Action::write_snapshot, path.c_str());
        messages.set_failed();
        (void)platform_close(fd);  // already reported
        return;
    }
    if (platform_close(fd) != 0) {
        messages.report_last_error(Action::write_snapshot, path.c_str());
        messages.set_failed();
    }
}
