// Archive bytes from a connected socket: the body of an HTTP response.
#pragma once

#include "read/byte_source.h"

/// Receives from a socket it owns (closed when the source goes).
class SocketSource : public ByteSource {
   public:
    explicit SocketSource(SocketHandle sock) : sock_(sock) {}
    ~SocketSource() override;
    SocketSource(const SocketSource&) = delete;
    SocketSource& operator=(const SocketSource&) = delete;

    /// Marks the start of the response body, of `size` bytes (-1 when not announced): from
    /// here on origin_bytes() counts body bytes.
    void body_starts(int64_t size) {
        size_ = size;
        received_ = 0;
    }

    long read(void* buffer, std::size_t count) override;
    uint64_t origin_bytes() const override { return received_; }
    int64_t origin_size() const override { return size_; }
    int descriptor() const override { return static_cast<int>(sock_); }

   private:
    SocketHandle sock_;
    bool ended_ = false;  // the peer closed; no receive is made again
    uint64_t received_ = 0;
    int64_t size_ = -1;
};
