#include "read/bzip2_parallel_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "codec/bzip2_library.h"
#include "common/messages.h"
#include "read/bzip2_block_scan.h"
#include "write/ordered_pool.h"

namespace {

constexpr std::size_t HEADER_SIZE = 4;  // "BZh" and the level
// A job keeps this much of its block's output; a block that gives more (long runs of one
// byte: up to 45 MB from 900 kB) is verified whole by its worker and decoded again in order
// for the rest, so that memory stays a few MiB per job.
constexpr std::size_t KEPT_OUTPUT = std::size_t{2} << 20;
constexpr std::size_t SCRATCH_SIZE = 64 * 1024;
// The most bits a block of level 9 can take: every one of its 900,000 symbols and the end
// in a code of 20 bits, and its tables and selectors. A span longer than this between two
// magics is no block: damage, and the ordered decoder reports it.
constexpr uint64_t MOST_BLOCK_BITS = uint64_t{900001} * 20 + 600000;
// Jobs per worker: one being decoded, one decoded and waiting for its turn.
constexpr std::size_t SLOTS_PER_THREAD = 2;
constexpr int MOST_THREADS = 64;
// Inputs of fillers tried: block lengths of small inputs fall on every bit phase well
// before this.
constexpr std::size_t FILLER_TRIES = 4096;

uint32_t rotate_left(uint32_t value) {
    return (value << 1) | (value >> 31);
}

unsigned int clamp_count(std::size_t count) {
    return count > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(count);
}

// One block, found between two magics, and what decoding it alone gave.
struct BlockJob {
    enum class Result { decoded, larger, failed, no_memory };
    uint64_t start = 0;  // bits of the input: the block's magic
    uint64_t end = 0;    // the next magic
    int level = 9;
    uint32_t crc = 0;                   // the block's stored CRC
    std::vector<unsigned char> stream;  // the block as a stream of its own
    std::vector<unsigned char> output;  // its first `kept` bytes
    std::size_t kept = 0;
    Result result = Result::failed;
};

// Decodes `job.stream`, keeping up to KEPT_OUTPUT bytes; more is decoded to verify the
// block and dropped (decoded again when given out). Runs in a worker or the caller, with
// that thread's memory.
void decode_block(const Bzip2Library& bzip2, Bzip2Memory& memory, BlockJob& job) {
    bz_stream stream{};
    memory.lend_to(stream);
    if (bzip2.BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        job.result = BlockJob::Result::no_memory;
        return;
    }
    job.output.resize(KEPT_OUTPUT);
    stream.next_in = reinterpret_cast<char*>(job.stream.data());
    stream.avail_in = clamp_count(job.stream.size());
    stream.next_out = reinterpret_cast<char*>(job.output.data());
    stream.avail_out = clamp_count(KEPT_OUTPUT);
    int rc = bzip2.BZ2_bzDecompress(&stream);
    job.kept = KEPT_OUTPUT - stream.avail_out;
    bool more = false;
    if (rc == BZ_OK && stream.avail_out == 0) {
        std::vector<char> scratch(SCRATCH_SIZE);
        while (rc == BZ_OK) {
            stream.next_out = scratch.data();
            stream.avail_out = clamp_count(scratch.size());
            const unsigned in_before = stream.avail_in;
            rc = bzip2.BZ2_bzDecompress(&stream);
            const std::size_t made = scratch.size() - stream.avail_out;
            if (made > 0) more = true;
            if (rc == BZ_OK && made == 0 && stream.avail_in == in_before) break;
        }
    }
    if (rc == BZ_STREAM_END && stream.avail_in == 0) {
        job.result = more ? BlockJob::Result::larger : BlockJob::Result::decoded;
    } else if (rc == BZ_MEM_ERROR) {
        job.result = BlockJob::Result::no_memory;
    } else {
        job.result = BlockJob::Result::failed;
    }
    bzip2.BZ2_bzDecompressEnd(&stream);
}

class Bzip2ParallelDecoder final : public Decoder {
   public:
    explicit Bzip2ParallelDecoder(int threads)
        : load_(load_bzip2_library(&bzip2_)),
          threads_(threads),
          jobs_(SLOTS_PER_THREAD * static_cast<std::size_t>(threads)),
          scratch_(SCRATCH_SIZE) {
        // One per worker and one for the caller, which is numbered after them.
        for (int i = 0; i <= threads; ++i)
            memories_.push_back(std::make_unique<Bzip2Memory>());
    }

    ~Bzip2ParallelDecoder() override {
        stop_pool();
        end_stream(replay_, replaying_);
        end_stream(sequential_, sequential_started_);
    }

    DecodeStep decode(const unsigned char* in, std::size_t in_len, unsigned char* out,
                      std::size_t out_len) override {
        if (!load_.loaded) return {0, 0, DecodeStatus::failed};
        // The caller gives nothing only once its input has ended.
        if (in_len == 0) input_ended_ = true;
        std::size_t consumed = 0;
        std::size_t produced = 0;
        for (;;) {
            if (stage_ == Stage::in_order) {
                const DecodeStep step = decode_in_order(in + consumed, in_len - consumed,
                                                        out + produced, out_len - produced);
                consumed += step.consumed;
                produced += step.produced;
                if (step.status != DecodeStatus::progress || stage_ == Stage::in_order) {
                    return {consumed, produced, step.status};
                }
                continue;  // the stream ended: the next one is decoded side by side again
            }
            if (stage_ == Stage::failed) return {consumed, produced, DecodeStatus::failed};
            if (stage_ == Stage::done) return {consumed, produced, DecodeStatus::member_end};
            if (consumed < in_len && wants_input()) {
                consumed += take_input(in + consumed, in_len - consumed);
            }
            Resolved resolved = resolve(out + produced, out_len - produced, false);
            if (resolved.next == Next::wait && consumed == 0 && produced == 0) {
                resolved = resolve(out + produced, out_len - produced, true);
            }
            produced += resolved.produced;
            if (produced == out_len) return {consumed, produced, DecodeStatus::progress};
            if (resolved.next == Next::again) continue;
            if (consumed > 0 || produced > 0) return {consumed, produced, DecodeStatus::progress};
            // More input is needed, but none may be taken: no block ends within the longest
            // a block can be. (At the input's end resolve() never asks for more.)
            start_in_order(expected_);
        }
    }

    std::size_t magic_size() const override { return HEADER_SIZE; }
    // Streams one after another are this decoder's own: the caller sees one member.
    bool starts_member(const unsigned char*) const override { return false; }
    bool start_next_member() override { return false; }

    void report_failure(Messages& messages) const override {
        if (!load_.loaded) {
            report_library_failure(load_, "bzip2", messages);
        } else if (error_ == BZ_MEM_ERROR) {
            messages.say(Msg::codec_out_of_memory, "bzip2");
        } else {
            messages.say(Msg::bzip2_data_error);
        }
    }

   private:
    enum class Stage {
        header,    // the next stream's header is read at stream_start_
        blocks,    // blocks are given out in order from expected_
        in_order,  // libbz2 decodes the rest of this stream in order (sequential_)
        done,      // the last stream has ended: no more output
        failed,    // error_ says why
    };
    enum class Next { again, wait, input };
    struct Resolved {
        std::size_t produced;
        Next next;  // again: something changed; wait: for the oldest job; input: needs more
    };

    void end_stream(bz_stream& stream, bool& started) {
        if (started) bzip2_.BZ2_bzDecompressEnd(&stream);
        started = false;
    }

    uint64_t input_end_bit() const { return (base_ + in_.size()) * 8; }
    const unsigned char* byte_at(uint64_t position) const {
        return in_.data() + (position - base_);
    }

    // ---- the input: held, scanned, cut into jobs ----------------------------------------

    bool wants_input() const {
        if (input_ended_) return false;
        if (pool_ != nullptr && !merging_ && pool_->full()) return false;
        const uint64_t from = marks_.empty() ? expected_ : std::max(marks_.back().bit, expected_);
        return input_end_bit() - std::min(input_end_bit(), from) <= MOST_BLOCK_BITS;
    }

    std::size_t take_input(const unsigned char* in, std::size_t count) {
        in_.insert(in_.end(), in, in + count);
        std::vector<Bzip2Mark> found;
        const uint64_t base_bit = base_ * 8;
        find_bzip2_marks(in_.data(), in_.size(), scanned_ - base_bit, input_end_bit() - base_bit,
                         found);
        for (const Bzip2Mark& mark : found)
            marks_.push_back({mark.bit + base_bit, mark.ends});
        // A magic may still begin in the last 47 bits: looked at once more bytes come.
        const uint64_t end = input_end_bit();
        scanned_ = std::max(scanned_, end >= BZIP2_MAGIC_BITS ? end - BZIP2_MAGIC_BITS + 1 : 0);
        submit_jobs();
        return count;
    }

    // Makes a job of every block whose end is found, while slots are free.
    void submit_jobs() {
        if (pool_ == nullptr) {
            pool_ = std::make_unique<OrderedPool>(
                jobs_.size(), threads_, 1, OrderedPool::Unstarted::wait_for_a_worker,
                [this](std::size_t slot, std::size_t worker) {
                    decode_block(bzip2_, *memories_[worker], jobs_[slot]);
                });
        }
        if (!feed_level_known_ && (stream_start_ + HEADER_SIZE) * 8 <= input_end_bit()) {
            feed_level_known_ = true;
            const int level = level_of(byte_at(stream_start_));
            if (level > 0) feed_level_ = level;
        }
        while (next_job_ + 1 < marks_.size() && !pool_->full()) {
            const Bzip2Mark& mark = marks_[next_job_];
            const Bzip2Mark& next = marks_[next_job_ + 1];
            ++next_job_;
            if (mark.ends) {
                // The next stream's level, where one follows this end.
                const uint64_t header = (mark.bit + BZIP2_MARK_BITS + 7) / 8;
                if ((header + HEADER_SIZE) * 8 <= input_end_bit() && header >= base_) {
                    const int level = level_of(byte_at(header));
                    if (level > 0) feed_level_ = level;
                }
                continue;
            }
            BlockJob& job = jobs_[pool_->next_slot()];
            fill_job(job, mark.bit, next.bit, feed_level_);
            pool_->submit();
        }
    }

    void fill_job(BlockJob& job, uint64_t start, uint64_t end, int level) const {
        const uint64_t base_bit = base_ * 8;
        job.start = start;
        job.end = end;
        job.level = level;
        job.crc = static_cast<uint32_t>(
            bzip2_bits_at(in_.data(), in_.size(), start - base_bit + BZIP2_MAGIC_BITS, 32));
        make_bzip2_block_stream(in_.data(), in_.size(), start - base_bit, end - base_bit, level,
                                job.stream);
    }

    static int level_of(const unsigned char* header) {
        if (header[0] != 'B' || header[1] != 'Z' || header[2] != 'h') return 0;
        if (header[3] < '1' || header[3] > '9') return 0;
        return header[3] - '0';
    }

    // Forgets the input before what may still be needed, half a buffer at a time.
    void trim_input() {
        const uint64_t keep = std::min(expected_ / 8, stream_start_);
        if (keep <= base_) return;
        const auto drop = static_cast<std::size_t>(keep - base_);
        if (drop < in_.size() / 2) return;
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(drop));
        base_ = keep;
    }

    void drop_marks_before(uint64_t bit) {
        while (!marks_.empty() && marks_.front().bit < bit) {
            marks_.pop_front();
            if (next_job_ > 0) --next_job_;
        }
    }

    void stop_pool() {
        if (pool_ != nullptr) pool_->stop();
        pool_.reset();
    }

    // ---- the output, in order ------------------------------------------------------------

    // Gives out what is next in order, or says what it waits for. `wait`: for the oldest job.
    Resolved resolve(unsigned char* out, std::size_t out_len, bool wait) {
        if (delivering_ != nullptr) return {give_out(out, out_len), Next::again};
        if (stage_ == Stage::header) return read_header();
        drop_marks_before(expected_);
        if (pool_ != nullptr && !pool_->full()) submit_jobs();
        // Jobs of spans that a merged block took in.
        while (pool_ != nullptr && pool_->in_flight() > 0 &&
               jobs_[pool_->oldest_slot()].start < expected_) {
            (void)pool_->take_oldest(true);
            pool_->release();
        }
        if (marks_.empty() || marks_.front().bit != expected_) {
            // No magic where the next block must begin: the ordered decoder says what it is.
            if (scanned_ > expected_ || input_ended_) {
                start_in_order(expected_);
                return {0, Next::again};
            }
            return {0, Next::input};
        }
        if (marks_.front().ends) return end_stream_here();
        if (merging_) return merge();
        if (pool_ == nullptr || pool_->in_flight() == 0) {
            if (marks_.size() > 1 && next_job_ == 0) {
                submit_jobs();  // it ends where the next magic is: a job for it now
                return {0, Next::again};
            }
            // This block's end is not found yet.
            if (input_ended_ || marks_.size() > 1) {
                start_in_order(expected_);
                return {0, Next::again};
            }
            return {0, Next::input};
        }
        const std::size_t slot = pool_->take_oldest(wait);
        if (slot == OrderedPool::NONE) return {0, Next::wait};
        BlockJob& job = jobs_[slot];
        if (job.result == BlockJob::Result::no_memory) {
            error_ = BZ_MEM_ERROR;
            fail();
            return {0, Next::again};
        }
        if (job.level != level_ || job.result == BlockJob::Result::failed) {
            // The magic that ended it may be data of this block: try the next ones.
            merging_ = true;
            merge_end_ = job.level != level_ ? 1 : 2;
            return merge();
        }
        start_giving(job, true);
        return {0, Next::again};
    }

    // The block at expected_ did not decode up to the magic after it: decodes it up to the
    // following ones, until one fits; none within a block's longest: the ordered decoder.
    Resolved merge() {
        while (merge_end_ < marks_.size()) {
            const uint64_t end = marks_[merge_end_].bit;
            if (end - expected_ > MOST_BLOCK_BITS) break;
            fill_job(merged_, expected_, end, level_);
            decode_block(bzip2_, *memories_.back(), merged_);
            if (merged_.result == BlockJob::Result::no_memory) {
                error_ = BZ_MEM_ERROR;
                fail();
                return {0, Next::again};
            }
            if (merged_.result == BlockJob::Result::decoded ||
                merged_.result == BlockJob::Result::larger) {
                merging_ = false;
                pool_->release();  // the job that failed
                start_giving(merged_, false);
                return {0, Next::again};
            }
            ++merge_end_;
        }
        if (merge_end_ >= marks_.size() && !input_ended_ &&
            input_end_bit() - expected_ <= MOST_BLOCK_BITS) {
            return {0, Next::input};
        }
        start_in_order(expected_);
        return {0, Next::again};
    }

    void start_giving(BlockJob& job, bool pooled) {
        delivering_ = &job;
        delivering_pooled_ = pooled;
        given_ = 0;
    }

    // Gives out the current block's bytes; at its end takes in its CRC and moves on.
    std::size_t give_out(unsigned char* out, std::size_t out_len) {
        BlockJob& job = *delivering_;
        std::size_t produced = 0;
        if (given_ < job.kept) {
            produced = std::min(out_len, job.kept - given_);
            std::memcpy(out, job.output.data() + given_, produced);
            given_ += produced;
            if (given_ < job.kept) return produced;
        }
        if (job.result == BlockJob::Result::larger) {
            const long more = replay(job, out + produced, out_len - produced);
            if (more < 0) {
                fail();
                return produced;
            }
            produced += static_cast<std::size_t>(more);
            if (!replay_finished_) return produced;
            replay_finished_ = false;
        }
        combined_ = rotate_left(combined_) ^ job.crc;
        expected_ = job.end;
        delivering_ = nullptr;
        if (delivering_pooled_) pool_->release();
        trim_input();
        return produced;
    }

    // Decodes a larger block again, past what its job kept, into `out`. Returns the bytes
    // given (replay_finished_ once its stream has ended), or -1 with error_ set.
    long replay(const BlockJob& job, unsigned char* out, std::size_t out_len) {
        if (!replaying_) {
            replay_ = bz_stream{};
            const int rc = bzip2_.BZ2_bzDecompressInit(&replay_, 0, 0);
            if (rc != BZ_OK) {
                error_ = rc;
                return -1;
            }
            replaying_ = true;
            replay_.next_in = const_cast<char*>(reinterpret_cast<const char*>(job.stream.data()));
            replay_.avail_in = clamp_count(job.stream.size());
            replay_skip_ = job.kept;
        }
        // The job verified the block: this ends at its stream's end.
        int rc = BZ_OK;
        while (replay_skip_ > 0 && rc == BZ_OK) {
            replay_.next_out = reinterpret_cast<char*>(scratch_.data());
            replay_.avail_out = clamp_count(std::min(scratch_.size(), replay_skip_));
            const unsigned before = replay_.avail_out;
            rc = bzip2_.BZ2_bzDecompress(&replay_);
            replay_skip_ -= before - replay_.avail_out;
            if (rc == BZ_OK && before == replay_.avail_out) rc = BZ_DATA_ERROR;  // no progress
        }
        std::size_t made = 0;
        if (rc == BZ_OK) {
            replay_.next_out = reinterpret_cast<char*>(out);
            replay_.avail_out = clamp_count(out_len);
            rc = bzip2_.BZ2_bzDecompress(&replay_);
            made = out_len - replay_.avail_out;
            if (rc == BZ_OK && made == 0 && out_len > 0) rc = BZ_DATA_ERROR;  // no progress
        }
        if (rc == BZ_OK) return static_cast<long>(made);
        end_stream(replay_, replaying_);
        if (rc != BZ_STREAM_END) {
            error_ = rc;
            return -1;
        }
        replay_finished_ = true;
        return static_cast<long>(made);
    }

    Resolved end_stream_here() {
        if (expected_ + BZIP2_MARK_BITS > input_end_bit()) {
            if (!input_ended_) return {0, Next::input};
            start_in_order(expected_);
            return {0, Next::again};
        }
        const auto stored = static_cast<uint32_t>(
            bzip2_bits_at(in_.data(), in_.size(), expected_ - base_ * 8 + BZIP2_MAGIC_BITS, 32));
        if (stored != combined_) {
            error_ = BZ_DATA_ERROR;
            fail();
            return {0, Next::again};
        }
        stream_start_ = (expected_ + BZIP2_MARK_BITS + 7) / 8;
        expected_ = stream_start_ * 8;
        stage_ = Stage::header;
        return {0, Next::again};
    }

    Resolved read_header() {
        if ((stream_start_ + HEADER_SIZE) * 8 > input_end_bit()) {
            if (!input_ended_) return {0, Next::input};
            // A few bytes after the last stream are not another.
            if (!first_stream_) {
                finish();
                return {0, Next::again};
            }
        } else {
            level_ = level_of(byte_at(stream_start_));
            if (level_ > 0) {
                first_stream_ = false;
                combined_ = 0;
                feed_level_ = level_;  // where the feeder had it otherwise, jobs are redone
                expected_ = stream_start_ * 8 + HEADER_SIZE * 8;
                stage_ = Stage::blocks;
                return {0, Next::again};
            }
            if (!first_stream_) {
                finish();  // what follows the last stream is not read
                return {0, Next::again};
            }
        }
        // The first stream's header is wrong: libbz2 says how.
        start_in_order(stream_start_ * 8);
        return {0, Next::again};
    }

    void finish() {
        stage_ = Stage::done;
        stop_pool();
    }

    void fail() {
        stage_ = Stage::failed;
        stop_pool();
    }

    // ---- the rest of a stream in order, as the one-thread decoder does it ----------------

    // From the block (or end) whose magic is at `bit` on, libbz2 decodes the stream in
    // order. At a stream's header, the stream's own bytes; elsewhere a stream is made up to
    // reach that bit as it lies: a header, then a block of a few bytes of its own whose
    // length in bits leaves the magic at the same bit of its byte and whose CRC is that of
    // the blocks before combined (so the stream's CRC comes out as the whole stream's; its
    // output is dropped), and from there the input's bytes as they are. libbz2 sees every
    // bit of the rest, and the end of the input, as the one-thread decoder does.
    void start_in_order(uint64_t bit) {
        stop_pool();
        delivering_ = nullptr;
        merging_ = false;
        pending_.clear();
        pending_next_ = 0;
        drop_output_ = 0;
        const uint64_t byte = bit / 8;
        const auto phase = static_cast<unsigned>(bit % 8);
        const bool at_header = bit == stream_start_ * 8 || bit == stream_start_ * 8 + 32;
        std::size_t from = static_cast<std::size_t>(stream_start_ - base_);
        if (!at_header) {
            if (!make_filler(phase)) {
                error_ = BZ_DATA_ERROR;
                fail();
                return;
            }
            // The filler's last byte holds its last bits; the rest of it is the input's.
            const auto low = static_cast<unsigned char>(0xFFu >> phase);
            pending_.back() =
                static_cast<unsigned char>((pending_.back() & ~low) | (*byte_at(byte) & low));
            from = static_cast<std::size_t>(byte - base_) + 1;
        }
        if (from < in_.size()) {
            pending_.insert(pending_.end(), in_.begin() + static_cast<std::ptrdiff_t>(from),
                            in_.end());
        }
        in_.clear();
        marks_.clear();
        next_job_ = 0;
        sequential_ = bz_stream{};
        const int rc = bzip2_.BZ2_bzDecompressInit(&sequential_, 0, 0);
        if (rc != BZ_OK) {
            error_ = rc;
            fail();
            return;
        }
        sequential_started_ = true;
        stage_ = Stage::in_order;
    }

    // Makes pending_ the bytes of a stream of the level's header and one block whose bits
    // end `phase` bits into a byte and whose CRC is combined_; drop_output_ the bytes it
    // decodes to.
    bool make_filler(unsigned phase) {
        std::vector<unsigned char> data;
        std::vector<char> packed;
        for (std::size_t size = 1; size <= FILLER_TRIES; ++size) {
            data.resize(size + 4);
            for (std::size_t i = 0; i < size; ++i)
                data[i] = static_cast<unsigned char>((i * 131 + size * 7) & 0xFF);
            bzip2_crc_forge(bzip2_crc_register(0xFFFFFFFFu, data.data(), size), combined_,
                            data.data() + size);
            packed.resize(data.size() + data.size() / 100 + 600);
            auto length = static_cast<unsigned>(packed.size());
            if (bzip2_.BZ2_bzBuffToBuffCompress(
                    packed.data(), &length, reinterpret_cast<char*>(data.data()),
                    static_cast<unsigned>(data.size()), level_, 0, 0) != BZ_OK) {
                return false;
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(packed.data());
            std::vector<Bzip2Mark> marks;
            find_bzip2_marks(bytes, length, 32, uint64_t{8} * length, marks);
            // The stream's end: its magic and CRC leave fewer than 8 bits of padding.
            uint64_t end = 0;
            for (const Bzip2Mark& mark : marks) {
                const uint64_t after = mark.bit + BZIP2_MARK_BITS;
                if (mark.ends && after <= uint64_t{8} * length &&
                    uint64_t{8} * length - after < 8) {
                    end = mark.bit;
                }
            }
            if (end == 0 || end % 8 != phase) continue;
            pending_.assign(bytes, bytes + end / 8 + 1);
            drop_output_ = data.size();
            return true;
        }
        return false;
    }

    DecodeStep decode_in_order(const unsigned char* in, std::size_t in_len, unsigned char* out,
                               std::size_t out_len) {
        std::size_t consumed = 0;
        std::size_t produced = 0;
        for (;;) {
            const bool from_pending = pending_next_ < pending_.size();
            const unsigned char* next =
                from_pending ? pending_.data() + pending_next_ : in + consumed;
            const std::size_t held =
                from_pending ? pending_.size() - pending_next_ : in_len - consumed;
            unsigned char none = 0;
            sequential_.next_in =
                const_cast<char*>(reinterpret_cast<const char*>(held > 0 ? next : &none));
            sequential_.avail_in = clamp_count(held);
            const bool dropping = drop_output_ > 0;
            unsigned char* to = dropping ? scratch_.data() : out + produced;
            const std::size_t room =
                dropping ? std::min(scratch_.size(), drop_output_) : out_len - produced;
            sequential_.next_out = reinterpret_cast<char*>(to);
            sequential_.avail_out = clamp_count(room);
            const unsigned in_before = sequential_.avail_in;
            const int rc = bzip2_.BZ2_bzDecompress(&sequential_);
            const std::size_t took = in_before - sequential_.avail_in;
            const std::size_t made = room - sequential_.avail_out;
            if (from_pending) {
                pending_next_ += took;
            } else {
                consumed += took;
            }
            if (dropping) {
                drop_output_ -= made;
            } else {
                produced += made;
            }
            if (rc == BZ_STREAM_END) {
                end_stream(sequential_, sequential_started_);
                // What follows is read as the streams before were.
                std::vector<unsigned char> rest(
                    pending_.begin() + static_cast<std::ptrdiff_t>(pending_next_), pending_.end());
                pending_.clear();
                pending_next_ = 0;
                restart(std::move(rest));
                return {consumed, produced, DecodeStatus::progress};
            }
            if (rc != BZ_OK) {
                error_ = rc;
                end_stream(sequential_, sequential_started_);
                stage_ = Stage::failed;
                return {consumed, produced, DecodeStatus::failed};
            }
            if (produced == out_len) return {consumed, produced, DecodeStatus::progress};
            // Every pass takes input or gives output, or this returns: the loop ends.
            if (took == 0 && made == 0) {
                if (produced > 0 || consumed > 0)
                    return {consumed, produced, DecodeStatus::progress};
                return {0, 0, DecodeStatus::stalled};
            }
        }
    }

    // Starts over at a stream's header, with `held` the input's next bytes.
    void restart(std::vector<unsigned char> held) {
        in_ = std::move(held);
        base_ = 0;
        scanned_ = 0;
        stream_start_ = 0;
        expected_ = 0;
        marks_.clear();
        next_job_ = 0;
        feed_level_known_ = false;
        stage_ = Stage::header;
        if (!in_.empty()) {
            std::vector<unsigned char> bytes;
            bytes.swap(in_);
            (void)take_input(bytes.data(), bytes.size());
        }
    }

    Bzip2Library bzip2_;
    LibraryLoad load_;
    int threads_;
    std::vector<BlockJob> jobs_;  // the pool's slots
    BlockJob merged_;             // a block decoded again over more than one span
    // The memory of each worker's streams, then the caller's (by the pool's numbering).
    std::vector<std::unique_ptr<Bzip2Memory>> memories_;
    std::unique_ptr<OrderedPool> pool_;
    std::vector<unsigned char> scratch_;  // output that is dropped

    // The input: in_ holds bytes base_ on; marks_ the magics from expected_ on.
    std::vector<unsigned char> in_;
    uint64_t base_ = 0;
    uint64_t scanned_ = 0;  // every magic that begins before this bit is in marks_
    std::deque<Bzip2Mark> marks_;
    std::size_t next_job_ = 0;       // the first of marks_ not yet made a job
    int feed_level_ = 9;             // the level of the stream the feeder is in, as far as it tells
    bool feed_level_known_ = false;  // the first stream's header has been seen
    bool input_ended_ = false;

    // The output side.
    Stage stage_ = Stage::header;
    bool first_stream_ = true;
    uint64_t stream_start_ = 0;  // the byte of the current stream's header
    int level_ = 9;
    uint32_t combined_ = 0;
    uint64_t expected_ = 0;  // the bit of the next block's (or the end's) magic
    bool merging_ = false;
    std::size_t merge_end_ = 0;  // the mark up to which a merged block is tried next
    BlockJob* delivering_ = nullptr;
    bool delivering_pooled_ = false;
    std::size_t given_ = 0;  // bytes of delivering_'s output given out
    bz_stream replay_{};
    bool replaying_ = false;
    bool replay_finished_ = false;
    std::size_t replay_skip_ = 0;

    // The ordered decoder.
    bz_stream sequential_{};
    bool sequential_started_ = false;
    std::vector<unsigned char> pending_;  // bytes it takes before the caller's
    std::size_t pending_next_ = 0;
    std::size_t drop_output_ = 0;  // the filler's output, still to drop

    int error_ = BZ_OK;
};

}  // namespace

std::unique_ptr<Decoder> make_bzip2_parallel_decoder(int threads) {
    return std::make_unique<Bzip2ParallelDecoder>(std::clamp(threads, 2, MOST_THREADS));
}
