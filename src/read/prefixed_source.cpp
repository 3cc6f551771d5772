/*
 * Replays bytes already taken from a source, then continues with the source itself. read_prefix
 * collects them, and `taken_` advances as read hands them out. Until none are left, skip and
 * copy_to_file return -1, and sizes and positions are corrected for them.
 */
#include "read/prefixed_source.h"

#include <cstring>

long PrefixedSource::read(void* buffer, std::size_t count) {
    if (prefix_left() == 0) return inner_.read(buffer, count);
    // A read never spans both parts: with 4 prefix bytes left, a request for 10 returns 4.
    const std::size_t n = count < prefix_left() ? count : prefix_left();
    std::memcpy(buffer, prefix_.data() + taken_, n);
    taken_ += n;
    return static_cast<long>(n);
}

int64_t PrefixedSource::bytes_left() {
    const int64_t inner = inner_.bytes_left();
    return inner < 0 ? -1 : inner + static_cast<int64_t>(prefix_left());
}

int64_t PrefixedSource::file_position() const {
    const int64_t inner = inner_.file_position();
    // With the inner source at 512 and 500 prefix bytes left, the position is 12.
    return inner < 0 ? -1 : inner - static_cast<int64_t>(prefix_left());
}

int64_t PrefixedSource::skip(int64_t count) {
    if (prefix_left() > 0) return -1;  // read through the few bytes held
    return inner_.skip(count);
}

long PrefixedSource::copy_to_file(FileHandle file, std::size_t count) {
    if (prefix_left() > 0) return -1;
    return inner_.copy_to_file(file, count);
}

std::string read_prefix(ByteSource& source, std::size_t count, bool* failed) {
    std::string prefix(count, '\0');
    std::size_t got = 0;
    *failed = false;
    // Each pass reads at least one byte or ends the loop.
    while (got < count) {
        const long n = source.read(prefix.data() + got, count - got);
        if (n < 0) {
            *failed = true;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    prefix.resize(got);
    return prefix;
}
