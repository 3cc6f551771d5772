#include "write/gzip_parallel_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/zlib_library.h"
#include "write/deflate_block.h"
#include "write/deflate_pool.h"

namespace {

constexpr int DEFAULT_LEVEL = 6;
// The most threads taken, whatever is asked: beyond some twenty the writer is the limit, and
// each thread holds about 1.5 MiB of blocks, so a run stays below 50 MiB.
constexpr int MOST_THREADS = 32;

constexpr unsigned char XFL_SLOWEST = 2;  // level 9
constexpr unsigned char XFL_FASTEST = 4;  // level 1
// "Unknown": the same bytes on every system the archive is made on.
constexpr unsigned char OS_UNKNOWN = 255;

class GzipParallelEncoder final : public Encoder {
   public:
    GzipParallelEncoder(int level, int threads, ByteSink& sink, const FrameLimits* members)
        : level_(level), sink_(sink) {
        if (members != nullptr) {
            members_ = *members;
            seekable_ = true;
        }
        // zlib is loaded before the pool's workers start. Where it cannot be, every write
        // fails (the program has checked first).
        failed_ = !load_zlib_library(&zlib_).loaded;
        if (!failed_) pool_ = std::make_unique<DeflatePool>(zlib_, level, threads);
    }

    bool write(const void* bytes, std::size_t count) override {
        const auto* in = static_cast<const unsigned char*>(bytes);
        while (count > 0) {
            if (failed_ || !start_block()) return false;
            std::size_t n = std::min(DEFLATE_BLOCK_SIZE - current_->data_len, count);
            if (seekable_) n = frame_room(members_, member_len_, n);
            std::memcpy(current_->input.data() + current_->dictionary_len + current_->data_len, in,
                        n);
            current_->data_len += n;
            member_len_ += n;
            in += n;
            count -= n;
            if (seekable_ && member_len_ == members_.most) {
                if (!end_member()) return false;
            } else if (current_->data_len == DEFLATE_BLOCK_SIZE) {
                end_block();
                if (!write_ready(false)) return false;
            }
        }
        return !failed_;
    }

    void stop_threads() override {
        if (pool_ != nullptr) pool_->stop();
    }

    bool finish() override {
        if (failed_ || !start_block()) return false;
        current_->last = true;
        end_block();
        return write_ready(true);
    }

    bool entry_starts() override {
        if (!seekable_ || failed_ || !frame_ends_at_entry(members_, member_len_)) return !failed_;
        return end_member();
    }

   private:
    static void put_le32(unsigned char* at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            at[i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }

    bool put(const void* bytes, std::size_t count) {
        if (failed_) return false;
        if (count > 0 && !sink_.write_bytes(bytes, count)) failed_ = true;
        return !failed_;
    }

    // Makes sure a block is being filled: a free slot, primed with the window. Writes the
    // oldest blocks when every slot is in flight.
    bool start_block() {
        if (current_ != nullptr) return true;
        while ((current_ = pool_->free_job()) == nullptr) {
            if (!write_oldest(true)) return false;
        }
        // The dictionary comes straight from the block before, whose input stays as it is
        // until its slot is filled again (never before this one: it is another slot, or,
        // with one slot, this one, whose end moves to its start).
        if (window_len_ > 0) std::memmove(current_->input.data(), window_from_, window_len_);
        current_->dictionary_len = window_len_;
        current_->data_len = 0;
        current_->last = false;
        return true;
    }

    // Ends the member being filled with the block being filled (an empty one when none
    // is), and begins the next one without a dictionary.
    bool end_member() {
        if (!start_block()) return false;
        current_->last = true;
        end_block();
        window_len_ = 0;
        member_len_ = 0;
        return write_ready(false);
    }

    // Submits the block being filled; its last 32 KiB become the next block's dictionary.
    void end_block() {
        const std::size_t total = current_->dictionary_len + current_->data_len;
        window_len_ = std::min(total, DEFLATE_WINDOW_SIZE);
        window_from_ = current_->input.data() + total - window_len_;
        pool_->submit(current_);
        current_ = nullptr;
    }

    // Writes the oldest block in flight, waiting for it when `wait`. Returns false when it
    // was not done (no wait) or nothing is in flight, or on failure (then failed_ is set).
    bool write_oldest(bool wait) {
        DeflateJob* job = pool_->take_oldest(wait);
        if (job == nullptr) return false;
        if (!job->ok) failed_ = true;
        if (!member_open_) {
            member_open_ = true;
            const unsigned char xfl = level_ == 9 ? XFL_SLOWEST : (level_ == 1 ? XFL_FASTEST : 0);
            const unsigned char header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, xfl, OS_UNKNOWN};
            (void)put(header, sizeof header);
        }
        bool written = put(job->output.data(), job->output_len);
        crc_ = static_cast<uint32_t>(
            zlib_.crc32_combine(crc_, job->crc, static_cast<z_off_t>(job->data_len)));
        length_ += static_cast<uint32_t>(job->data_len);  // the length modulo 2^32
        if (job->last) {
            // The member's end: its check values, and the next block begins a new member.
            unsigned char trailer[8];
            put_le32(trailer, crc_);
            put_le32(trailer + 4, length_);
            written = put(trailer, sizeof trailer);
            crc_ = 0;
            length_ = 0;
            member_open_ = false;
        }
        pool_->release();
        return written;
    }

    // Writes the blocks that are done, in order: all of them when `all`, waiting for each.
    bool write_ready(bool all) {
        while (write_oldest(all)) {
        }
        return !failed_;
    }

    int level_;
    ZlibLibrary zlib_;
    std::unique_ptr<DeflatePool> pool_;  // once zlib is loaded
    ByteSink& sink_;
    DeflateJob* current_ = nullptr;               // the block being filled
    const unsigned char* window_from_ = nullptr;  // the input's last bytes, for the next block
    std::size_t window_len_ = 0;
    uint32_t crc_ = 0;          // CRC-32 of the member's blocks written
    uint32_t length_ = 0;       // their length modulo 2^32
    bool member_open_ = false;  // a member's header is written, its trailer not yet
    bool seekable_ = false;     // members end at entry boundaries (members_)
    FrameLimits members_{};
    uint64_t member_len_ = 0;  // input bytes of the member being filled
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<Encoder> make_gzip_encoder(int level, int threads, ByteSink& sink,
                                           const FrameLimits* members) {
    const int chosen_level = level < 0 ? DEFAULT_LEVEL : std::clamp(level, 1, 9);
    const int chosen_threads = std::clamp(threads, 1, MOST_THREADS);
    return std::make_unique<GzipParallelEncoder>(chosen_level, chosen_threads, sink, members);
}
