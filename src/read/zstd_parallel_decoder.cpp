#include "read/zstd_parallel_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "read/decoding_source.h"
#include "read/zstd_decoder.h"
#include "read/zstd_frames.h"
#include "write/ordered_pool.h"

namespace {

constexpr std::size_t MAGIC_SIZE = 4;
// A job keeps at most this much of its frame's output (pzstd's frames give 8 MiB); a frame
// that gives more is decoded again in order, straight into the reader's buffer.
constexpr std::size_t KEPT_OUTPUT = std::size_t{16} << 20;
constexpr std::size_t FIRST_OUTPUT = std::size_t{1} << 20;  // a job's buffer at first
// A frame longer than this is not held whole to be found: the rest is read in order (one
// large frame, as `zstd` writes, is decoded as it comes, as by one thread).
constexpr uint64_t MOST_FRAME_BYTES = uint64_t{4} << 20;
constexpr std::size_t SPARE_SLOTS = 2;  // jobs beyond one per worker
constexpr int MOST_THREADS = 64;

bool is_magic(const unsigned char* bytes) {
    const uint32_t magic =
        static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return magic == 0xFD2FB528u || (magic & 0xFFFFFFF0u) == 0x184D2A50u;
}

struct Frame {
    uint64_t start = 0;
    uint64_t end = 0;
    bool skippable = false;
};

struct FrameJob {
    uint64_t start = 0;
    std::vector<unsigned char> frame;
    std::vector<unsigned char> output;
    std::size_t kept = 0;
    bool decoded = false;  // else: decoded again in order (too large, or it failed)
};

// Decodes one whole frame with `decoder`, keeping at most KEPT_OUTPUT bytes.
void decode_frame(Decoder& decoder, FrameJob& job) {
    job.decoded = false;
    job.kept = 0;
    if (!decoder.start_next_member()) return;
    if (job.output.size() < FIRST_OUTPUT) job.output.resize(FIRST_OUTPUT);
    std::size_t taken = 0;
    for (;;) {
        if (job.kept == job.output.size()) {
            if (job.kept == KEPT_OUTPUT) return;  // too large: decoded again in order
            job.output.resize(std::min(2 * job.output.size(), KEPT_OUTPUT));
        }
        const DecodeStep step =
            decoder.decode(job.frame.data() + taken, job.frame.size() - taken,
                           job.output.data() + job.kept, job.output.size() - job.kept);
        taken += step.consumed;
        job.kept += step.produced;
        if (step.status == DecodeStatus::member_end) {
            job.decoded = taken == job.frame.size();
            return;
        }
        if (step.status != DecodeStatus::progress) return;
    }
}

class ZstdParallelDecoder final : public Decoder {
   public:
    explicit ZstdParallelDecoder(const DecoderLimits& limits)
        : limits_(limits), jobs_(static_cast<std::size_t>(limits.threads) + SPARE_SLOTS) {
        for (int i = 0; i <= limits.threads; ++i)
            workers_.push_back(make_zstd_decoder(limits));
        ordered_ = make_zstd_decoder(limits);
    }

    ~ZstdParallelDecoder() override { stop_pool(); }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (in_len == 0) input_ended_ = true;
        std::size_t consumed = 0;
        std::size_t produced = 0;
        for (;;) {
            if (stage_ == Stage::in_order) {
                const DecodeStep step = decode_in_order(in + consumed, in_len - consumed,
                                                        out + produced, out_len - produced);
                // Input taken in this call before the change is progress, not a stall.
                const bool took = consumed + produced > 0;
                const DecodeStatus status = step.status == DecodeStatus::stalled && took
                                                ? DecodeStatus::progress
                                                : step.status;
                return {consumed + step.consumed, produced + step.produced, status};
            }
            if (stage_ == Stage::failed) return {consumed, produced, DecodeStatus::failed};
            if (stage_ == Stage::done) return {consumed, produced, DecodeStatus::member_end};
            if (consumed < in_len && wants_input()) {
                consumed += take_input(in + consumed, in_len - consumed);
            }
            Next next = resolve(out + produced, out_len - produced, false, &produced);
            if (next == Next::wait && consumed == 0 && produced == 0) {
                next = resolve(out + produced, out_len - produced, true, &produced);
            }
            if (produced == out_len) return {consumed, produced, DecodeStatus::progress};
            if (next == Next::again) continue;
            if (consumed > 0 || produced > 0) return {consumed, produced, DecodeStatus::progress};
            start_in_order();  // input is needed but may not be taken: a frame too long
        }
    }

    std::size_t magic_size() const override { return MAGIC_SIZE; }
    bool starts_member(const unsigned char*) const override { return false; }
    bool start_next_member() override { return false; }

    void report_failure(Messages& messages) const override { ordered_->report_failure(messages); }

   private:
    enum class Stage { frames, in_order, done, failed };
    enum class Next { again, wait, input };

    const unsigned char* byte_at(uint64_t position) const {
        return in_.data() + (position - base_);
    }
    uint64_t input_end() const { return base_ + in_.size(); }

    bool wants_input() const {
        if (input_ended_ || walk_failed_) return false;
        if (pool_ != nullptr && pool_->full()) return false;
        if (frames_.size() > jobs_.size()) return false;
        return input_end() - parsed_ <= MOST_FRAME_BYTES;
    }

    std::size_t take_input(const unsigned char* in, std::size_t count) {
        in_.insert(in_.end(), in, in + count);
        while (!walk_failed_) {
            uint64_t length = 0;
            bool skippable = false;
            const ZstdFrameExtent extent =
                zstd_frame_extent(byte_at(parsed_), static_cast<std::size_t>(input_end() - parsed_),
                                  &length, &skippable);
            if (extent == ZstdFrameExtent::need_more) break;
            if (extent == ZstdFrameExtent::not_a_frame) {
                walk_failed_ = true;  // what is there is told when its turn comes
                break;
            }
            frames_.push_back({parsed_, parsed_ + length, skippable});
            parsed_ += length;
        }
        submit_jobs();
        return count;
    }

    void submit_jobs() {
        if (pool_ == nullptr) {
            pool_ = std::make_unique<OrderedPool>(jobs_.size(), limits_.threads, 1,
                                                  OrderedPool::Unstarted::wait_for_a_worker,
                                                  [this](std::size_t slot, std::size_t worker) {
                                                      decode_frame(*workers_[worker], jobs_[slot]);
                                                  });
        }
        while (next_job_ < frames_.size() && !pool_->full()) {
            const Frame& frame = frames_[next_job_++];
            if (frame.skippable) continue;
            FrameJob& job = jobs_[pool_->next_slot()];
            job.start = frame.start;
            job.frame.assign(byte_at(frame.start), byte_at(frame.end));
            pool_->submit();
        }
    }

    void trim_input() {
        if (next_ <= base_) return;
        const auto drop = static_cast<std::size_t>(next_ - base_);
        if (drop < in_.size() / 2) return;
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ = next_;
    }

    void stop_pool() {
        if (pool_ != nullptr) pool_->stop();
        pool_.reset();
    }

    Next resolve(unsigned char* out, std::size_t out_len, bool wait, std::size_t* produced) {
        if (delivering_ != nullptr) {
            const std::size_t n = std::min(out_len, delivering_->kept - given_);
            std::memcpy(out, delivering_->output.data() + given_, n);
            given_ += n;
            *produced += n;
            if (given_ == delivering_->kept) {
                delivering_ = nullptr;
                pool_->release();
                finish_frame();
            }
            return Next::again;
        }
        if (direct_) return decode_direct(out, out_len, produced);
        if (pool_ != nullptr && !pool_->full()) submit_jobs();
        // The next frame: its magic first.
        if (next_ + MAGIC_SIZE > input_end()) {
            if (!input_ended_) return Next::input;
            if (first_) {
                start_in_order();
            } else {
                finish();  // a few bytes after the last frame are no frame
            }
            return Next::again;
        }
        if (!is_magic(byte_at(next_))) {
            if (first_) {
                start_in_order();
            } else {
                finish();  // what follows the last frame is not read
            }
            return Next::again;
        }
        // A first frame that says it gives more than a job keeps is decoded in order
        // anyway: at once, rather than once its bytes have been gathered in vain (one large
        // frame, as `zstd` writes from a file, is then decoded as it comes, as by one thread).
        if (first_ && frames_.empty() &&
            zstd_frame_content_size(byte_at(next_), static_cast<std::size_t>(input_end() - next_)) >
                static_cast<int64_t>(KEPT_OUTPUT)) {
            start_in_order();
            return Next::again;
        }
        if (frames_.empty()) {
            if (walk_failed_ || input_ended_) {
                start_in_order();
                return Next::again;
            }
            return Next::input;
        }
        const Frame& frame = frames_.front();
        if (frame.skippable) {
            finish_frame();
            return Next::again;
        }
        const std::size_t slot = pool_->take_oldest(wait);
        if (slot == OrderedPool::NONE) return Next::wait;
        FrameJob& job = jobs_[slot];
        if (job.decoded) {
            delivering_ = &job;
            given_ = 0;
            return Next::again;
        }
        // Too large to keep, or it failed alone: decoded again in order, as one thread does.
        pool_->release();
        direct_ = true;
        direct_taken_ = 0;
        if (!ordered_->start_next_member()) {
            stage_ = Stage::failed;
            stop_pool();
        }
        return Next::again;
    }

    Next decode_direct(unsigned char* out, std::size_t out_len, std::size_t* produced) {
        const Frame& frame = frames_.front();
        const auto size = static_cast<std::size_t>(frame.end - frame.start);
        // In pieces as the reader's loop hands them over: what libzstd gives out before
        // damage depends on the input it has at once.
        const std::size_t piece = std::min(size - direct_taken_, DECODE_INPUT_SIZE);
        const DecodeStep step =
            ordered_->decode(byte_at(frame.start) + direct_taken_, piece, out, out_len);
        direct_taken_ += step.consumed;
        *produced += step.produced;
        if (step.status == DecodeStatus::failed) {
            stage_ = Stage::failed;
            stop_pool();
        } else if (step.status == DecodeStatus::member_end) {
            direct_ = false;
            if (direct_taken_ != size) {
                // It ended before its blocks say: the rest in order, from there.
                start_in_order_at(frame.start + direct_taken_, true);
                return Next::again;
            }
            finish_frame();
        } else if (step.status == DecodeStatus::stalled) {
            // It wants more than its blocks say: it goes on in order over the rest.
            start_in_order_at(frame.start + direct_taken_, false);
        }
        return Next::again;
    }

    void finish_frame() {
        next_ = frames_.front().end;
        frames_.pop_front();
        if (next_job_ > 0) --next_job_;
        first_ = false;
        trim_input();
    }

    void finish() {
        stage_ = Stage::done;
        stop_pool();
    }

    // From the frame at next_ on, the one-thread decoder reads the rest, frame after frame,
    // as the reader's loop does over it.
    void start_in_order() {
        if (first_) {
            // The first frame, of which nothing was given: decoded from its start.
            start_in_order_at(next_, false);
            if (!ordered_->start_next_member()) stage_ = Stage::failed;
        } else {
            start_in_order_at(next_, true);
        }
    }

    // The one-thread decoder goes on from byte `from`: at a frame's start when `boundary`,
    // else where it stands inside one.
    void start_in_order_at(uint64_t from, bool boundary) {
        stop_pool();
        delivering_ = nullptr;
        direct_ = false;
        pending_.assign(in_.begin() + static_cast<std::ptrdiff_t>(from - base_), in_.end());
        pending_next_ = 0;
        in_.clear();
        frames_.clear();
        at_boundary_ = boundary;
        stage_ = Stage::in_order;
    }

    DecodeStep decode_in_order(const unsigned char* in, std::size_t in_len, unsigned char* out,
                               std::size_t out_len) {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        for (;;) {
            if (at_boundary_) {
                // Another frame follows when its magic does (the bytes gathered here first).
                while (pending_.size() - pending_next_ < MAGIC_SIZE && consumed < in_len)
                    pending_.push_back(in[consumed++]);
                if (pending_.size() - pending_next_ < MAGIC_SIZE) {
                    if (in_len == 0) {
                        stage_ = Stage::done;
                        return {consumed, produced, DecodeStatus::member_end};
                    }
                    return {consumed, produced, DecodeStatus::progress};
                }
                if (!is_magic(pending_.data() + pending_next_)) {
                    stage_ = Stage::done;
                    return {consumed, produced, DecodeStatus::member_end};
                }
                at_boundary_ = false;
                if (!ordered_->start_next_member()) {
                    stage_ = Stage::failed;
                    return {consumed, produced, DecodeStatus::failed};
                }
            }
            const bool from_pending = pending_next_ < pending_.size();
            const unsigned char* next =
                from_pending ? pending_.data() + pending_next_ : in + consumed;
            const std::size_t held =
                from_pending ? pending_.size() - pending_next_ : in_len - consumed;
            const DecodeStep step =
                ordered_->decode(next, held, out + produced, out_len - produced);
            if (from_pending) {
                pending_next_ += step.consumed;
            } else {
                consumed += step.consumed;
            }
            produced += step.produced;
            switch (step.status) {
                case DecodeStatus::member_end:
                    at_boundary_ = true;
                    continue;
                case DecodeStatus::failed:
                    stage_ = Stage::failed;
                    return {consumed, produced, DecodeStatus::failed};
                case DecodeStatus::stalled:
                    if (held > 0) {
                        stage_ = Stage::failed;
                        return {consumed, produced, DecodeStatus::failed};
                    }
                    if (consumed > 0 || produced > 0)
                        return {consumed, produced, DecodeStatus::progress};
                    return {0, 0, DecodeStatus::stalled};
                case DecodeStatus::progress:
                    break;
            }
            if (produced == out_len) return {consumed, produced, DecodeStatus::progress};
            if (step.consumed == 0 && step.produced == 0) {
                return {consumed, produced,
                        consumed + produced > 0 ? DecodeStatus::progress : DecodeStatus::stalled};
            }
            if (!from_pending && consumed == in_len && in_len > 0) {
                return {consumed, produced, DecodeStatus::progress};
            }
        }
    }

    DecoderLimits limits_;
    std::vector<FrameJob> jobs_;
    std::vector<std::unique_ptr<Decoder>> workers_;  // one per worker, and the caller's
    std::unique_ptr<Decoder> ordered_;               // frames decoded in order
    std::unique_ptr<OrderedPool> pool_;

    std::vector<unsigned char> in_;  // bytes base_ on
    uint64_t base_ = 0;
    uint64_t parsed_ = 0;  // the frames before this byte are in frames_
    bool walk_failed_ = false;
    std::deque<Frame> frames_;  // from next_ on
    std::size_t next_job_ = 0;  // the first of frames_ not yet a job
    bool input_ended_ = false;

    Stage stage_ = Stage::frames;
    bool first_ = true;  // no frame has ended yet
    uint64_t next_ = 0;  // the byte of the next frame given out
    FrameJob* delivering_ = nullptr;
    std::size_t given_ = 0;
    bool direct_ = false;  // frames_.front() is decoded in order by ordered_
    std::size_t direct_taken_ = 0;

    std::vector<unsigned char> pending_;  // in order: bytes taken before the caller's
    std::size_t pending_next_ = 0;
    bool at_boundary_ = false;  // in order: a frame has ended
};

}  // namespace

std::unique_ptr<Decoder> make_zstd_parallel_decoder(const DecoderLimits& limits) {
    DecoderLimits chosen = limits;
    chosen.threads = std::clamp(limits.threads, 2, MOST_THREADS);
    return std::make_unique<ZstdParallelDecoder>(chosen);
}
