// gzip decoded with checkpoints: while an index is made, the place, the bit and the 32 KiB
// window at a deflate block's end about every span of output; when it is used, decoding
// started again at one of them (inflatePrime for the bits, the window as the dictionary).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "read/archive_index.h"
#include "read/byte_source.h"

struct ZlibLibrary;
struct GzipInflate;

/// The decoded bytes of gzip members read from `raw`. A member is followed by another when
/// the bytes after it begin one; anything else after the last is ignored.
class GzipCheckpointSource : public ByteSource {
   public:
    /// Decodes `raw` from its start; notes in `checkpoints` (when not null) a fresh start at
    /// 0, then a checkpoint whenever `span` bytes were decoded since the last one.
    GzipCheckpointSource(ByteSource& raw, Messages& messages,
                         std::vector<IndexCheckpoint>* checkpoints, int64_t span);
    /// Decodes from `point`, a checkpoint with a window: `raw` begins at its `in`, less the
    /// byte of its bits when it has some. Its member's check value is not verified; those of
    /// the members after it are.
    GzipCheckpointSource(ByteSource& raw, const IndexCheckpoint& point, Messages& messages);
    ~GzipCheckpointSource() override;
    GzipCheckpointSource(const GzipCheckpointSource&) = delete;
    GzipCheckpointSource& operator=(const GzipCheckpointSource&) = delete;

    long read(void* buffer, std::size_t count) override;
    uint64_t origin_bytes() const override { return raw_.origin_bytes(); }
    int64_t origin_size() const override { return raw_.origin_size(); }

   private:
    bool start();
    long refill();
    /// At a member's end: whether another follows (then the inflater is ready for it).
    bool next_member();
    void note_checkpoint(bool fresh);
    long fail();

    ByteSource& raw_;
    Messages& messages_;
    std::unique_ptr<ZlibLibrary> zlib_;
    std::unique_ptr<GzipInflate> inflate_;
    std::vector<IndexCheckpoint>* checkpoints_ = nullptr;
    int64_t span_ = 0;
    const IndexCheckpoint* resume_ = nullptr;  // the checkpoint decoding starts from
    std::unique_ptr<unsigned char[]> input_;   // input_[next_, next_ + held_) not yet taken
    std::size_t next_ = 0;
    std::size_t held_ = 0;
    bool input_ended_ = false;
    bool started_ = false;
    bool ended_ = false;                // the last member ended
    bool failed_ = false;               // a message was written; reads fail
    bool resumed_member_done_ = false;  // the member inflated raw from resume_ has ended
    int64_t in_ = 0;   // compressed bytes taken by the inflater, from the stream's start
    int64_t out_ = 0;  // decoded bytes given out
    std::unique_ptr<unsigned char[]> window_;  // the last WINDOW bytes given out, as a ring
};

/// Deflates a gzip window for the index, or inflates it back. Returns false on failure.
bool pack_gzip_window(const ZlibLibrary& zlib, const unsigned char* window, std::size_t count,
                      std::string* out);
bool unpack_gzip_window(const ZlibLibrary& zlib, const std::string& packed, std::string* out);
