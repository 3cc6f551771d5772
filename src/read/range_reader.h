// Stretches of a remote file fetched ahead by ranged requests over a few connections at
// once, and read back in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "common/thread_owners.h"
#include "read/byte_source.h"
#include "read/range_fetch.h"

/// Fetches the byte stretches `spans` of a file (in order, not overlapping) in pieces of at
/// most PIECE bytes, up to `connections` requests at a time, at most AHEAD pieces ahead of
/// the reader (memory stays bounded), and gives each stretch's bytes in order through
/// open_span(). Every thread is joined once the last piece is read or one fails, and at the
/// latest when the reader goes.
class RangeReader : private ThreadOwner {
   public:
    static constexpr int64_t PIECE = int64_t{1} << 20;
    static constexpr std::size_t AHEAD = 8;

    RangeReader(const RangeFetch& fetch, const std::vector<std::pair<int64_t, int64_t>>& spans,
                int connections);
    ~RangeReader();
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;
    /// Has a fatal message of the run (whose thread owners are `owners`) stop the threads
    /// first.
    void stop_with(ThreadOwners& owners) { owner_entry_.set(owners, this); }

    /// Starts fetching now (else the first read does), in a thread even for one piece, while
    /// the caller does other work.
    void start_fetching() {
        if (!started_) start(true);
    }

    /// The bytes of span `span`, read from the pieces; spans are opened in order (the rest of
    /// a span opened before is passed over).
    std::unique_ptr<ByteSource> open_span(std::size_t span);

    /// Reads up to `count` bytes of span `span` at its offset `*at`. Returns the count, 0 at
    /// the span's end, -1 when its piece could not be fetched (said).
    long read(std::size_t span, int64_t* at, char* buffer, std::size_t count);

   private:
    struct Piece {
        int64_t from = 0;
        int64_t to = 0;
        std::size_t span = 0;
        std::string bytes;
        bool done = false;
        bool ok = false;
    };

    void work();
    /// Starts the threads: one per connection, none for a single piece unless `early`.
    void start(bool early = false);
    void stop();
    void stop_threads() override { stop(); }
    /// Waits for piece `index` (the first not yet released); fetches it here when no thread
    /// works.
    bool wait_for(std::size_t index, std::unique_lock<std::mutex>& hold);
    void release_through(std::size_t index);

    const RangeFetch& fetch_;
    std::vector<Piece> pieces_;
    std::vector<std::thread> threads_;
    int connections_;
    bool started_ = false;
    std::mutex lock_;  // guards the pieces' results and the counts below
    std::condition_variable changed_;
    std::size_t next_fetch_ = 0;  // the next piece a thread takes
    std::size_t released_ = 0;    // pieces before this one have been read and dropped
    bool stopping_ = false;
    ThreadOwnerEntry owner_entry_;  // last: gone first
};
