#include "read/archive_read.h"

#include <cstddef>

#include "common/run_state.h"
#include "platform/platform.h"
#include "read/inflate_input.h"

long fetch_input(int fd, void* buffer, long count) {
    const auto n = static_cast<std::size_t>(count);
    return input_is_socket ? platform_recv(fd, buffer, n) : platform_read(fd, buffer, n);
}

namespace {

int plain_read(int fd, char* buffer, int count) {
    int total = 0;
    while (total < count) {
        const long n = fetch_input(fd, buffer + total, count - total);
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

}  // namespace

int archive_read(int fd, char* buffer, int count) {
    if (compress_mode != 0) return inflate_read(fd, buffer, count);
    return plain_read(fd, buffer, count);
}

void archive_read_finish(int fd) {
    if (compress_mode != 0) inflate_finish(fd);
}
