#include "read/socket_source.h"

SocketSource::~SocketSource() {
    (void)platform_close_socket(sock_);  // read only: closing loses nothing
}

long SocketSource::read(void* buffer, std::size_t count) {
    if (ended_) return 0;
    const long n = platform_recv(sock_, buffer, count);
    if (n == 0) ended_ = true;
    if (n > 0) received_ += static_cast<uint64_t>(n);
    return n;
}
