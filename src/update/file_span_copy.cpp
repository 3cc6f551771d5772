#include "update/file_span_copy.h"

#include <memory>

#include "platform/platform.h"

namespace {

// Large enough that the system's calls cost little beside the bytes moved.
constexpr std::size_t COPY_BUFFER = 1024 * 1024;

}  // namespace

bool copy_file_span(int fd, int64_t from, int64_t to, int64_t count) {
    if (count <= 0) return true;
    const std::size_t size =
        count < static_cast<int64_t>(COPY_BUFFER) ? static_cast<std::size_t>(count) : COPY_BUFFER;
    std::unique_ptr<char[]> buffer(new char[size]);
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        const std::size_t want =
            left < static_cast<int64_t>(size) ? static_cast<std::size_t>(left) : size;
        long got = platform_read_at(fd, buffer.get(), want, from + done);
        // Where the system reads by offset only after a seek.
        if (got < 0 && platform_seek(fd, from + done) == 0)
            got = platform_read(fd, buffer.get(), want);
        if (got <= 0) return false;
        const auto n = static_cast<std::size_t>(got);
        if (platform_write_at(fd, buffer.get(), n, to + done) != got) return false;
        done += got;
    }
    return true;
}

bool write_zeros(int fd, int64_t offset, int64_t count) {
    static constexpr char ZEROS[4096] = {};
    while (count > 0) {
        const std::size_t n = count < static_cast<int64_t>(sizeof ZEROS)
                                  ? static_cast<std::size_t>(count)
                                  : sizeof ZEROS;
        if (platform_write_at(fd, ZEROS, n, offset) != static_cast<long>(n)) return false;
        offset += static_cast<int64_t>(n);
        count -= static_cast<int64_t>(n);
    }
    return true;
}
