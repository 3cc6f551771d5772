#include "write/archive_write.h"

#include <cstring>

#include "common/report.h"
#include "common/run_state.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t OUT_SIZE = 64 * 1024;
// File data of at least this size goes from file to archive inside the kernel, when both
// are regular files, in steps of at most KERNEL_COPY_MAX.
constexpr uint64_t KERNEL_COPY_MIN = 256 * 1024;
constexpr uint64_t KERNEL_COPY_MAX = 1 << 30;

// Zero at start, so it costs nothing until used (not part of the program file).
char out_bytes[OUT_SIZE];

struct Output {
    char* bytes;  // out_bytes; bytes 0 to fill-1 are put but not yet written
    std::size_t fill;
    int kernel_copy;  // 1 when the archive takes kernel copies, 0 when not, -1 untested
};
Output out = {out_bytes, 0, -1};

void write_out(const void* bytes, std::size_t count, const char* message) {
    if (count == 0) return;
    if (platform_write(archive_fd, bytes, count) != static_cast<long>(count)) fatal(message);
}

}  // namespace

void archive_flush() {
    const std::size_t n = out.fill;
    out.fill = 0;
    write_out(out.bytes, n, "write error!\n");
}

void archive_put(const void* bytes, std::size_t count) {
    archive_bytes += count;
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        if (out.fill == OUT_SIZE) archive_flush();
        const std::size_t room = OUT_SIZE - out.fill;
        const std::size_t n = count < room ? count : room;
        std::memcpy(out.bytes + out.fill, p, n);
        out.fill += n;
        p += n;
        count -= n;
    }
}

void archive_put_record(const void* bytes, std::size_t count) {
    archive_flush();
    write_out(bytes, count, "short write");
    archive_bytes += count;
}

void archive_put_file_data(int fd, uint64_t count) {
    while (count > 0) {
        if (count >= KERNEL_COPY_MIN && out.kernel_copy != 0) {
            if (out.kernel_copy < 0) out.kernel_copy = platform_regular_file_size(archive_fd) >= 0;
            if (out.kernel_copy == 1) {
                archive_flush();
                const uint64_t want = count < KERNEL_COPY_MAX ? count : KERNEL_COPY_MAX;
                const long n = platform_copy_between(fd, archive_fd, want);
                if (n == 0) fatal("early eof!\n");
                if (n > 0) {
                    archive_bytes += static_cast<uint64_t>(n);
                    count -= static_cast<uint64_t>(n);
                    continue;
                }
                // The kernel cannot copy here: read and write instead, which also tells a
                // real read or write failure.
                out.kernel_copy = 0;
            }
        }
        if (out.fill == OUT_SIZE) archive_flush();
        const std::size_t room = OUT_SIZE - out.fill;
        const std::size_t want = count < room ? static_cast<std::size_t>(count) : room;
        const long n = platform_read(fd, out.bytes + out.fill, want);
        if (n < 0) fatal("read error!\n");
        if (n == 0) fatal("early eof!\n");
        out.fill += static_cast<std::size_t>(n);
        archive_bytes += static_cast<uint64_t>(n);
        count -= static_cast<uint64_t>(n);
    }
}

void archive_write_reset() {
    out.fill = 0;
    out.kernel_copy = -1;
}
