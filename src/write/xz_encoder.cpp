#include "write/xz_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/xz_library.h"

namespace {

constexpr int DEFAULT_PRESET = 6;
constexpr std::size_t OUTPUT_SIZE = 64 * 1024;
// The encoder's threads together stay below this unless --memory-limit says otherwise:
// preset 6 needs about 165 MiB per thread, preset 9 about 1.2 GiB. Fewer threads keep to it,
// which does not change the output; where even one thread would pass it (presets 7 to 9),
// the dictionary is made smaller until one fits, as xz itself does under a limit.
constexpr uint64_t DEFAULT_MEMORY_LIMIT = uint64_t{256} << 20;
// A smaller dictionary is sought in steps of this, down to one step.
constexpr uint32_t DICTIONARY_STEP = uint32_t{1} << 20;
constexpr int MOST_THREADS = 256;
// Seekable: liblzma's block size lies this far beyond the largest block this encoder makes.
constexpr uint64_t BLOCK_SIZE_MARGIN = uint64_t{1} << 20;

// The options of the multi-threaded encoder: block size 0 lets liblzma take the preset's
// own (three times its dictionary), which does not depend on the thread count.
// With `filters` (nullptr: the preset's), those.
lzma_mt options_for(uint32_t preset, uint32_t threads, uint64_t block_size,
                    const lzma_filter* filters = nullptr) {
    lzma_mt mt{};
    mt.threads = threads;
    mt.block_size = block_size;
    mt.timeout = 0;  // lzma_code() returns only when it made progress
    mt.preset = preset;
    mt.filters = filters;
    mt.check = LZMA_CHECK_CRC64;
    return mt;
}

// The most threads, up to `wanted`, whose memory stays below `limit`.
uint32_t affordable_threads(const XzLibrary& xz, uint32_t preset, uint32_t wanted, uint64_t limit,
                            uint64_t block_size) {
    uint32_t threads = wanted;
    while (threads > 1) {
        const lzma_mt mt = options_for(preset, threads, block_size);
        const uint64_t usage = xz.lzma_stream_encoder_mt_memusage(&mt);
        if (usage != UINT64_MAX && usage <= limit) break;
        --threads;
    }
    return threads;
}

// Whether one thread of `preset` with `filters` stays within `limit`.
bool one_thread_fits(const XzLibrary& xz, uint32_t preset, uint64_t limit, uint64_t block_size,
                     const lzma_filter* filters) {
    const lzma_mt mt = options_for(preset, 1, block_size, filters);
    const uint64_t usage = xz.lzma_stream_encoder_mt_memusage(&mt);
    return usage != UINT64_MAX && usage <= limit;
}

class XzEncoder final : public Encoder {
   public:
    XzEncoder(uint32_t preset, uint32_t threads, uint64_t memory_limit, ByteSink& sink,
              const FrameLimits* blocks)
        : sink_(sink) {
        // Where liblzma cannot be loaded, every write fails (the program has checked first).
        loaded_ = load_xz_library(&xz_).loaded;
        failed_ = !loaded_;
        if (failed_) return;
        preset_ = preset;
        uint64_t block_size = 0;
        if (blocks != nullptr) {
            blocks_ = *blocks;
            seekable_ = true;
            // The blocks end where this encoder says (liblzma's own limit lies beyond).
            block_size = uint64_t{blocks_.most} + BLOCK_SIZE_MARGIN;
        }
        const uint32_t affordable =
            affordable_threads(xz_, preset, threads, memory_limit, block_size);
        const lzma_filter* filters = nullptr;
        if (affordable == 1 && !one_thread_fits(xz_, preset, memory_limit, block_size, nullptr) &&
            fit_dictionary(memory_limit, block_size)) {
            filters = filters_;
        }
        const lzma_mt mt = options_for(preset, affordable, block_size, filters);
        failed_ = xz_.lzma_stream_encoder_mt(&stream_, &mt) != LZMA_OK;
    }

    ~XzEncoder() override {
        if (loaded_) xz_.lzma_end(&stream_);
    }

    // liblzma joins its threads when the stream ends (a second end does nothing).
    void stop_threads() override {
        if (loaded_) xz_.lzma_end(&stream_);
    }

    bool write(const void* bytes, std::size_t count) override {
        const auto* in = static_cast<const uint8_t*>(bytes);
        while (count > 0 && !failed_) {
            const std::size_t n = seekable_ ? frame_room(blocks_, block_len_, count) : count;
            stream_.next_in = in;
            stream_.avail_in = n;
            while (stream_.avail_in > 0 && !failed_) {
                if (!run(LZMA_RUN)) break;
            }
            in += n;
            count -= n;
            block_len_ += n;
            if (seekable_ && block_len_ == blocks_.most) end_block();
        }
        return !failed_;
    }

    bool finish() override {
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        while (!failed_ && run(LZMA_FINISH)) {
        }
        return !failed_ && ended_ && flush_output();
    }

    bool entry_starts() override {
        if (seekable_ && !failed_ && frame_ends_at_entry(blocks_, block_len_)) end_block();
        return !failed_;
    }

   private:
    // Sets filters_ to the preset's with the largest dictionary (in whole steps) whose one
    // thread stays within `limit`, the smallest step where none does. Returns false where
    // the preset's options cannot be had.
    bool fit_dictionary(uint64_t limit, uint64_t block_size) {
        if (xz_.lzma_lzma_preset(&lzma_options_, preset_)) return false;
        if (lzma_options_.dict_size <= DICTIONARY_STEP) return false;  // as small as it gets
        filters_[0] = lzma_filter{LZMA_FILTER_LZMA2, &lzma_options_};
        filters_[1] = lzma_filter{LZMA_VLI_UNKNOWN, nullptr};
        // The usage grows with the dictionary: the largest size that fits is found by halves.
        uint32_t low = 1;                                           // steps: always taken
        uint32_t high = lzma_options_.dict_size / DICTIONARY_STEP;  // steps: too many
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            lzma_options_.dict_size = middle * DICTIONARY_STEP;
            if (one_thread_fits(xz_, preset_, limit, block_size, filters_)) {
                low = middle;
            } else {
                high = middle;
            }
        }
        lzma_options_.dict_size = low * DICTIONARY_STEP;
        return true;
    }

    // Ends the block being filled; the threads go on with it while the next one is filled.
    void end_block() {
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        while (!failed_ && run(LZMA_FULL_BARRIER)) {
        }
        ended_ = false;  // the block's end, not the stream's
        block_len_ = 0;
    }

    // One call of liblzma; writes the output buffer once full. Returns true while it goes
    // on, false at the stream's (or the block's) end or on failure.
    bool run(lzma_action action) {
        stream_.next_out = output_ + output_len_;
        stream_.avail_out = OUTPUT_SIZE - output_len_;
        const uint8_t* const next_in = stream_.next_in;
        const std::size_t avail_in = stream_.avail_in;
        const lzma_ret rc = xz_.lzma_code(&stream_, action);
        if (rc == LZMA_MEM_ERROR && threaded_ && stream_.total_in == 0 && written_ == 0) {
            // liblzma starts its worker threads as blocks come: where the system gives it
            // none, the stream is made again from its start in this thread, in one block
            // (other bytes, the same contents).
            threaded_ = false;
            output_len_ = 0;
            if (xz_.lzma_easy_encoder(&stream_, preset_, LZMA_CHECK_CRC64) == LZMA_OK) {
                stream_.next_in = next_in;
                stream_.avail_in = avail_in;
                return run(action);
            }
        }
        output_len_ = OUTPUT_SIZE - stream_.avail_out;
        if (output_len_ == OUTPUT_SIZE && !flush_output()) return false;
        if (rc == LZMA_STREAM_END) {
            ended_ = true;
            return false;
        }
        if (rc != LZMA_OK) failed_ = true;
        return !failed_;
    }

    bool flush_output() {
        if (output_len_ > 0 && !failed_ && !sink_.write_bytes(output_, output_len_)) failed_ = true;
        written_ += output_len_;
        output_len_ = 0;
        return !failed_;
    }

    ByteSink& sink_;
    XzLibrary xz_;
    bool loaded_ = false;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    uint32_t preset_ = 0;
    lzma_options_lzma lzma_options_{};  // the preset's, with a smaller dictionary
    lzma_filter filters_[2]{};          // LZMA2 with lzma_options_, for fit_dictionary()
    bool threaded_ = true;              // the multi-threaded encoder, until it had no thread
    uint64_t written_ = 0;              // bytes handed to the sink
    bool failed_ = false;
    bool ended_ = false;
    bool seekable_ = false;  // blocks end at entry boundaries (blocks_)
    FrameLimits blocks_{};
    uint64_t block_len_ = 0;  // input bytes of the block being filled
    uint8_t output_[OUTPUT_SIZE];
    std::size_t output_len_ = 0;
};

}  // namespace

std::unique_ptr<Encoder> make_xz_encoder(int level, int threads, uint64_t memory_limit,
                                         ByteSink& sink, const FrameLimits* blocks) {
    const int preset = level < 0 ? DEFAULT_PRESET : std::clamp(level, 0, 9);
    const int chosen_threads = std::clamp(threads, 1, MOST_THREADS);
    return std::make_unique<XzEncoder>(
        static_cast<uint32_t>(preset), static_cast<uint32_t>(chosen_threads),
        memory_limit > 0 ? memory_limit : DEFAULT_MEMORY_LIMIT, sink, blocks);
}
