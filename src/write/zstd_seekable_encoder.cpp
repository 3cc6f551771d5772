#include "write/zstd_seekable_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/zstd_library.h"
#include "write/ordered_pool.h"

namespace {

constexpr int DEFAULT_LEVEL = 3;
// The most threads taken: each holds up to two frames of input and two of output, so a run
// of large files stays below some 20 frames' worth at once.
constexpr int MOST_THREADS = 16;
// Slots per thread: one being compressed, one waiting, so that no thread waits for the
// caller while it fills the next frame.
constexpr std::size_t SLOTS_PER_THREAD = 2;

constexpr uint32_t SKIPPABLE_MAGIC = 0x184D2A5E;  // the seek table's frame: skipped by decoders
constexpr uint32_t SEEKABLE_MAGIC = 0x8F92EAB1;   // the file's last four bytes
constexpr unsigned char CHECKSUM_FLAG = 0x80;     // each table entry has the frame's checksum
constexpr std::size_t CHECKSUM_SIZE = 4;          // a frame's last bytes: the low half of its XXH64
constexpr std::size_t FOOTER_SIZE = 9;            // frame count, descriptor, magic
// Readers of the format take no more frames than this.
constexpr uint64_t MOST_FRAMES = 0x8000000;

void put_le32(std::vector<unsigned char>* to, uint64_t value) {
    for (int i = 0; i < 4; ++i) {
        to->push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

struct FrameJob {
    std::vector<unsigned char> input;   // the frame's archive bytes
    std::vector<unsigned char> output;  // the frame: output_len bytes of it
    std::size_t output_len = 0;
    bool ok = false;  // compressed; false when libzstd failed (memory ran out)
};

class ZstdSeekableEncoder final : public Encoder {
   public:
    ZstdSeekableEncoder(int level, int threads, const FrameLimits& frames, ByteSink& sink)
        : frames_(frames),
          sink_(sink),
          slots_(threads > 1 ? SLOTS_PER_THREAD * static_cast<std::size_t>(threads) : 1),
          contexts_(static_cast<std::size_t>(threads) + 1, nullptr) {
        // libzstd is loaded before the pool's workers start. Where it cannot be, every
        // write fails (the program has checked first).
        failed_ = !load_zstd_library(&zstd_).loaded;
        if (failed_) return;
        level_ = level < 0 ? DEFAULT_LEVEL : std::clamp(level, 1, zstd_.ZSTD_maxCLevel());
        pool_ = std::make_unique<OrderedPool>(
            slots_.size(), threads > 1 ? threads : 0, 1, OrderedPool::Unstarted::wait_for_a_worker,
            [this](std::size_t slot, std::size_t worker) { compress(slots_[slot], worker); });
    }

    ~ZstdSeekableEncoder() override {
        pool_.reset();  // its threads stop before the contexts they use go
        for (ZSTD_CCtx* context : contexts_) {
            if (context != nullptr) zstd_.ZSTD_freeCCtx(context);
        }
    }

    void stop_threads() override {
        if (pool_ != nullptr) pool_->stop();
    }

    bool write(const void* bytes, std::size_t count) override {
        const auto* in = static_cast<const unsigned char*>(bytes);
        while (count > 0 && !failed_) {
            if (!start_frame()) break;
            const std::size_t n = frame_room(frames_, current_->input.size(), count);
            current_->input.insert(current_->input.end(), in, in + n);
            in += n;
            count -= n;
            if (current_->input.size() == frames_.most) end_frame();
        }
        return !failed_;
    }

    bool entry_starts() override {
        if (!failed_ && current_ != nullptr &&
            frame_ends_at_entry(frames_, current_->input.size())) {
            end_frame();
        }
        return !failed_;
    }

    bool finish() override {
        if (current_ != nullptr && !current_->input.empty()) end_frame();
        if (failed_) return false;
        while (write_oldest(true)) {
        }
        return !failed_ && write_seek_table();
    }

   private:
    // Compresses `job` in the thread numbered `worker` with that thread's own context.
    void compress(FrameJob& job, std::size_t worker) {
        job.ok = false;
        ZSTD_CCtx*& context = contexts_[worker];
        if (context == nullptr) context = make_context();
        if (context == nullptr) return;
        const std::size_t bound = zstd_.ZSTD_compressBound(job.input.size());
        if (job.output.size() < bound) job.output.resize(bound);
        const std::size_t rc = zstd_.ZSTD_compress2(context, job.output.data(), job.output.size(),
                                                    job.input.data(), job.input.size());
        if (zstd_.ZSTD_isError(rc) != 0) return;
        job.output_len = rc;
        job.ok = true;
    }

    // A context at the chosen level with the content checksum, or nullptr without memory.
    ZSTD_CCtx* make_context() const {
        ZSTD_CCtx* context = zstd_.ZSTD_createCCtx();
        if (context == nullptr) return nullptr;
        if (zstd_.ZSTD_isError(
                zstd_.ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level_)) != 0 ||
            zstd_.ZSTD_isError(zstd_.ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1)) !=
                0) {
            zstd_.ZSTD_freeCCtx(context);
            return nullptr;
        }
        return context;
    }

    // Makes sure a frame is being filled: a free slot, emptied. Writes the oldest frames
    // when every slot is in flight.
    bool start_frame() {
        if (current_ != nullptr) return true;
        while (pool_->full()) {
            if (!write_oldest(true)) return false;
        }
        current_ = &slots_[pool_->next_slot()];
        current_->input.clear();
        // Room for the largest frame at once, so that filling it never moves it.
        current_->input.reserve(frames_.most);
        return true;
    }

    // Hands the frame being filled to the threads; writes the frames that are done.
    void end_frame() {
        pool_->submit();
        current_ = nullptr;
        while (write_oldest(false)) {
        }
    }

    // Writes the oldest frame in flight and notes it in the seek table, waiting for it when
    // `wait`. Returns false when it was not done (no wait), nothing is in flight, or on
    // failure (then failed_ is set).
    bool write_oldest(bool wait) {
        const std::size_t slot = pool_->take_oldest(wait);
        if (slot == OrderedPool::NONE) return false;
        const FrameJob& job = slots_[slot];
        if (!job.ok || job.output_len < CHECKSUM_SIZE || ++frame_count_ > MOST_FRAMES) {
            failed_ = true;
        } else if (!sink_.write_bytes(job.output.data(), job.output_len)) {
            failed_ = true;
        } else {
            put_le32(&table_, job.output_len);
            put_le32(&table_, job.input.size());
            const unsigned char* checksum = job.output.data() + job.output_len - CHECKSUM_SIZE;
            table_.insert(table_.end(), checksum, checksum + CHECKSUM_SIZE);
        }
        pool_->release();
        return !failed_;
    }

    // The skippable frame that ends the file: its header, the entries, the footer.
    bool write_seek_table() {
        std::vector<unsigned char> head;
        put_le32(&head, SKIPPABLE_MAGIC);
        put_le32(&head, table_.size() + FOOTER_SIZE);
        table_.insert(table_.begin(), head.begin(), head.end());
        put_le32(&table_, frame_count_);
        table_.push_back(CHECKSUM_FLAG);
        put_le32(&table_, SEEKABLE_MAGIC);
        failed_ = !sink_.write_bytes(table_.data(), table_.size());
        return !failed_;
    }

    FrameLimits frames_;
    ByteSink& sink_;
    ZstdLibrary zstd_;
    int level_ = DEFAULT_LEVEL;
    std::vector<FrameJob> slots_;
    // One per thread, the caller's last, each made by its own thread when it first
    // compresses (a thread that never starts costs no memory).
    std::vector<ZSTD_CCtx*> contexts_;
    FrameJob* current_ = nullptr;  // the frame being filled
    // The seek table's entries so far: compressed size, decompressed size, checksum.
    std::vector<unsigned char> table_;
    uint64_t frame_count_ = 0;
    bool failed_ = false;
    std::unique_ptr<OrderedPool> pool_;  // once libzstd is loaded; last: its threads stop first
};

}  // namespace

std::unique_ptr<Encoder> make_zstd_seekable_encoder(int level, int threads,
                                                    const FrameLimits& frames, ByteSink& sink) {
    const int chosen_threads = std::clamp(threads, 1, MOST_THREADS);
    return std::make_unique<ZstdSeekableEncoder>(level, chosen_threads, frames, sink);
}
