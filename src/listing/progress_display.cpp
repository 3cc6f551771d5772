#include "listing/progress_display.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr uint64_t FIRST_DRAW_MS = 1000;  // short runs show nothing
constexpr uint64_t REDRAW_MS = 100;       // at most ten lines a second

}  // namespace

int format_bytes(uint64_t bytes, char* out) {
    static constexpr const char* UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return std::snprintf(out, 16, "%u B", static_cast<unsigned>(bytes));
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 6) {
        value /= 1024;
        ++unit;
    }
    return std::snprintf(out, 16, "%.1f %s", value, UNITS[unit]);
}

bool progress_wanted(bool option, int listing_fd) {
    if (!option || !platform_is_terminal(2)) return false;
    return listing_fd < 0 || !platform_same_terminal(listing_fd, 2);
}

ProgressDisplay::ProgressDisplay(Messages& messages, bool enabled)
    : messages_(messages), enabled_(enabled), start_ms_(enabled ? platform_monotonic_ms() : 0) {}

void ProgressDisplay::update(uint64_t done) {
    if (!enabled_) return;
    const uint64_t now = platform_monotonic_ms();
    if (now - start_ms_ < FIRST_DRAW_MS || now - last_draw_ms_ < REDRAW_MS) return;
    last_draw_ms_ = now;
    draw(done, now);
}

void ProgressDisplay::draw(uint64_t done, uint64_t now) {
    char line[128];
    char amount[16];
    char rate[16];
    format_bytes(done, amount);
    const uint64_t elapsed = now - start_ms_;
    const uint64_t per_second = elapsed > 0 ? done * 1000 / elapsed : 0;
    format_bytes(per_second, rate);
    int n = std::snprintf(line, sizeof line, "%s  %s/s", amount, rate);
    if (total_ > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line) {
        const auto total = static_cast<uint64_t>(total_);
        const uint64_t percent = done >= total ? 100 : done * 100 / total;
        const uint64_t left = per_second > 0 && done < total ? (total - done) / per_second : 0;
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                           "  %3u%%  %u:%02u left", static_cast<unsigned>(percent),
                           static_cast<unsigned>(left / 60), static_cast<unsigned>(left % 60));
    }
    if (n <= 0) return;
    const auto length =
        static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
    messages_.show_progress(line, length);
}

void ProgressDisplay::finish() {
    if (enabled_) messages_.clear_progress();
}
