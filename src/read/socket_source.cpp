#include "read/socket_source.h"

SocketSource::~SocketSource() {
    (void)platform_close_socket(sock_);  // read only: closing loses nothing
}

long SocketSource::read(void* buffer, std::size_t count) {
    if (timed_out_) return -1;
    if (ended_) return 0;
    const long n = platform_recv(sock_, buffer, count, timeout_ms_);
    if (n == RECV_TIMED_OUT) {
        // Said here, where the reader stands or where the read-ahead thread holds it for the
        // reader; the reader's own report of the failed read follows.
        messages_->say(Msg::receive_timed_out, host_.c_str());
        messages_->set_failed();
        timed_out_ = true;
        ended_ = true;
        broken_ = false;
        return -1;
    }
    if (n > 0) received_ += static_cast<uint64_t>(n);
    if (n == 0) ended_ = true;
    // Inside the body, a failed receive or an end before the announced length is a break
    // that a request for the rest may mend.
    const bool short_body = n == 0 && size_ >= 0 && received_ < static_cast<uint64_t>(size_);
    broken_ = in_body_ && (n < 0 || short_body);
    return n;
}
