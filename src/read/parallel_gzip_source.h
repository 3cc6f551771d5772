// One gzip member of a local file inflated by several threads: each decodes a piece of the
// compressed bytes from a block boundary it finds by trial, and the pieces are joined in
// order once the 32 KiB before each are known.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "read/byte_source.h"
#include "read/deflate_chunk.h"

#include "codec/zlib_library.h"
#if defined(TAR_WITH_ISAL)
#include "codec/isal_library.h"
#include "read/isal_known_blocks.h"
#endif

/// How the member is shared out.
struct ParallelGzipSettings {
    int workers = 2;                     // threads that decode pieces
    std::size_t piece_bytes = 4u << 20;  // compressed bytes per piece
};

/// Decodes the gzip file of descriptor `fd` (`size` bytes), whose bytes `start` also gives
/// from its first byte on (not yet read). Output, messages and status are those of a
/// DecodingSource over `start`: whatever the threads do not take for sure (damage, a cut
/// stream, a check value that does not match, a header with rare fields) is decoded again by
/// that one-thread decoder from the start, its first reads made again as they came, and a
/// member after the first is decoded by it from the member's start.
class ParallelGzipSource final : public ByteSource {
   public:
    ParallelGzipSource(ByteSource& start, int fd, int64_t size,
                       const ParallelGzipSettings& settings, Messages& messages);
    ~ParallelGzipSource() override;
    ParallelGzipSource(const ParallelGzipSource&) = delete;
    ParallelGzipSource& operator=(const ParallelGzipSource&) = delete;

    long read(void* buffer, std::size_t count) override;
    bool finish() override;
    bool explain_failure(uint64_t limit) override;
    uint64_t origin_bytes() const override;
    int64_t origin_size() const override { return size_; }
    int descriptor() const override { return fd_; }

   private:
    // Decoded bytes in order, waiting to be read.
    struct Piece {
        DeflateStretch stretch;  // its resolved wide symbols, then its narrow bytes
        std::size_t bytes = 0;   // head and narrow bytes
        std::size_t taken = 0;
        uint64_t end_byte = 0;  // compressed bytes up to its end
        bool resolved = true;   // the head is whole (false while workers resolve it)
        bool slot = false;      // it is a piece the workers decoded (not a stretch between)
        bool counted = false;   // its bytes are in the CRC
        uint32_t crc = 0;       // of its bytes, once resolved
    };

    bool begin();
    void start_workers();
    void stop_workers();
    void work(bool resolver);
    DeflateStretch decode_piece(uint64_t index, std::vector<unsigned char>& input);
    DeflateStretch decode_guarded(uint64_t index, std::vector<unsigned char>& input);
    DeflateStretch decode_known_from(BlockStart start, uint64_t stop_bit);
    DeflateStretch take(uint64_t index);
    DeflateStretch decode_from(BlockStart start, uint64_t stop_bit);
    bool advance();
    std::optional<bool> pass(uint64_t index);
    bool decoded(uint64_t index);
    bool accept(DeflateStretch stretch, bool slot);
    void release();
    bool check_trailer(uint64_t trailer_bit);
    void post(std::function<void()> job);
    DeflateStretch spare();
    void recycle(DeflateStretch&& stretch);
    void count_piece(Piece& piece);
    bool settle();
    bool deliverable() const;
    std::size_t deliver(unsigned char* out, std::size_t count);
    long fall_back(unsigned char* out, std::size_t count, std::size_t got);
    void record(std::size_t count);
    uint32_t crc(uint32_t value, const unsigned char* bytes, std::size_t count) const;
    uint64_t piece_bit(uint64_t index) const;
    long read_at(std::vector<unsigned char>& into, uint64_t from, uint64_t to) const;

    ByteSource& start_;
    int fd_;
    int64_t size_;
    ParallelGzipSettings settings_;
    Messages& messages_;

    // Set up by begin().
    bool begun_ = false;
    bool usable_ = false;
    uint64_t data_start_ = 0;  // first byte of the deflate data
    uint64_t pieces_ = 0;
#if defined(TAR_WITH_ISAL)
    IsalLibrary library_{};
    IsalKnownBlocks known_blocks_{library_};  // decodes where the window is known
#endif
    const KnownBlocks* fast_ = nullptr;
    ZlibLibrary zlib_{};  // joins the pieces' check values, inflates known stretches

    // The workers' shared state.
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable piece_ready_;
    std::vector<std::thread> workers_;
    std::vector<std::optional<std::pair<uint64_t, DeflateStretch>>> slots_;
    std::deque<std::function<void()>> jobs_;
    std::vector<DeflateStretch>
        spares_;  // buffers of stretches done with  // heads to resolve, taken before pieces
    uint64_t next_task_ = 0;
    uint64_t released_ = 0;  // pieces below this have been handed out whole
    uint64_t passed_ = 0;    // pieces below this the reader decoded itself
    bool stopping_ = false;

    // The reader's side.
    std::optional<DeflateStretch> pending_;
    uint64_t pending_index_ = 0;
    uint64_t next_piece_ = 0;
    BlockStart expected_;                // where the next block of the member begins
    std::vector<unsigned char> window_;  // the last 32 KiB of output
    uint64_t total_ = 0;
    uint32_t crc_value_ = 0;
    uint64_t frontier_byte_ = 0;  // compressed bytes decoded and joined
    std::deque<std::unique_ptr<Piece>> ready_;
    bool member_ended_ = false;  // its last block is joined; trailer_bit_ is where it ended
    uint64_t trailer_bit_ = 0;
    bool member_done_ = false;  // and its trailer checked
    uint64_t next_member_ = 0;  // where another member begins, or 0

    // After the threads: the one-thread decoder, over the file or over what follows.
    std::unique_ptr<ByteSource> member_input_;
    std::unique_ptr<ByteSource> fallback_;
    std::vector<std::pair<std::size_t, uint64_t>> reads_;  // sizes of the reads served, run-length
    uint64_t delivered_ = 0;
};
