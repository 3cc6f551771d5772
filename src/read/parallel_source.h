// One large remote file downloaded in ranges by several connections at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "read/byte_source.h"
#include "read/resuming_source.h"

/// Gives out a remote file's bytes in order while `connections` threads fetch the chunks
/// ahead of the reader by range requests, each into a slot of a bounded ring (2 chunks of
/// CHUNK_SIZE bytes per connection). The first response's own connection serves the bytes
/// up to the first chunk boundary. Every range is checked to come from the same file as the
/// first answer (ETag or Last-Modified); a chunk whose connection breaks is asked for again
/// from the byte reached (at most MAX_RESUMES times). A chunk that cannot be had ends the
/// reading where the reader reaches it, with its messages: bytes of two versions of the
/// file are never joined. Messages of a chunk are given out when the reader reaches it.
class ParallelSource : public ByteSource {
   public:
    static constexpr int64_t CHUNK_SIZE = int64_t{4} << 20;
    /// The smallest file read so: a smaller one is over before the connections pay off.
    static constexpr int64_t MIN_FILE_SIZE = int64_t{16} << 20;
    static constexpr int MAX_CONNECTIONS = 16;

    /// Goes on from where `first` stands (its file's ranges usable), with `connections`
    /// (2 to MAX_CONNECTIONS) threads.
    ParallelSource(std::unique_ptr<ResumingSource> first, int connections, Messages& messages);
    ~ParallelSource() override;
    ParallelSource(const ParallelSource&) = delete;
    ParallelSource& operator=(const ParallelSource&) = delete;

    long read(void* buffer, std::size_t count) override;
    uint64_t origin_bytes() const override;
    int64_t origin_size() const override { return file_.size; }
    void use_messages(Messages& messages) override;

   private:
    enum class SlotState { empty, filling, ready, failed };
    struct Slot {
        std::unique_ptr<char[]> bytes;
        int64_t chunk = -1;
        std::size_t length = 0;
        SlotState state = SlotState::empty;
        std::string messages;  // written while it was filled
    };
    struct Worker;

    void work(Worker& worker);
    /// Fetches chunk `chunk` into `slot` (messages to `messages`). Returns true when whole.
    bool fetch_chunk(int64_t chunk, Slot& slot, Messages& messages);
    /// Waits for the reader's chunk; gives out its messages. Returns it, or nullptr.
    Slot* take_chunk(int64_t chunk);
    void stop();

    RangedFile file_;
    Messages* messages_;
    std::unique_ptr<ResumingSource> first_;  // serves [start, first_end_); then dropped
    int64_t first_end_;
    int64_t chunks_;  // chunks of the file, the last one possibly shorter
    int64_t position_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<Worker>> workers_;

    std::mutex lock_;  // guards the slots' states, the counts below and stopping_
    std::condition_variable changed_;
    int64_t next_chunk_;    // the next chunk a worker takes
    int64_t reader_chunk_;  // the chunk the reader is in (its slot is not refilled)
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> fetched_{0};  // bytes the workers took from the network

    // The reader's side.
    Slot* current_ = nullptr;
    std::size_t offset_ = 0;
    bool failed_ = false;
};
