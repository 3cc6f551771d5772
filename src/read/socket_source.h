// Archive bytes from a connected socket: the body of an HTTP response.
#pragma once

#include <string>

#include "common/messages.h"
#include "read/fetch.h"

/// Receives from a socket it owns (closed when the source goes). A receive that waits longer
/// than the time-out ends the run with a message naming the host.
class SocketSource : public ResponseBody {
   public:
    /// `timeout_ms`: the longest wait for a byte (negative: none); `host` names the server in
    /// the time-out's message.
    SocketSource(SocketHandle sock, int timeout_ms, std::string host, Messages& messages)
        : sock_(sock), timeout_ms_(timeout_ms), host_(std::move(host)), messages_(&messages) {}
    ~SocketSource() override;
    SocketSource(const SocketSource&) = delete;
    SocketSource& operator=(const SocketSource&) = delete;

    /// Marks the start of the response body, of `size` bytes (-1 when not announced): from
    /// here on origin_bytes() counts body bytes.
    void body_starts(int64_t size) {
        size_ = size;
        received_ = 0;
        in_body_ = true;
    }

    long read(void* buffer, std::size_t count) override;
    uint64_t origin_bytes() const override { return received_; }
    int64_t origin_size() const override { return size_; }
    int descriptor() const override { return static_cast<int>(sock_); }
    bool broken() const override { return broken_; }
    /// Whether a receive waited longer than the time-out (its message is written).
    bool timed_out() const { return timed_out_; }
    void use_messages(Messages& messages) override { messages_ = &messages; }

   private:
    SocketHandle sock_;
    int timeout_ms_;
    std::string host_;
    Messages* messages_;
    bool ended_ = false;    // the peer closed; no receive is made again
    bool in_body_ = false;  // body_starts() was called
    bool broken_ = false;   // the body ended early, or a receive failed inside it
    bool timed_out_ = false;
    uint64_t received_ = 0;
    int64_t size_ = -1;
};
