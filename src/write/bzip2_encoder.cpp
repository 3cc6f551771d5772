#include "write/bzip2_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/bzip2_library.h"
#include "write/ordered_pool.h"

namespace {

constexpr int DEFAULT_LEVEL = 9;
constexpr std::size_t BLOCK_UNIT = 100000;  // bzip2's block size per level
constexpr int WORK_FACTOR = 0;              // libbz2's default (30)
// Slots per worker: one being compressed and one filled or written meanwhile. A slot holds
// a piece and its stream (about 1.8 MB at level 9), and each compression takes libbz2's
// own 7.6 MB besides.
constexpr std::size_t SLOTS_PER_THREAD = 2;
constexpr int MOST_THREADS = 64;

// One piece of the input and the stream it becomes.
struct Bzip2Piece {
    std::vector<char> input;  // the piece: `length` bytes
    std::size_t length = 0;
    std::vector<char> output;  // its stream: `written` bytes
    std::size_t written = 0;
    bool failed = false;
};

class Bzip2Encoder final : public Encoder {
   public:
    Bzip2Encoder(int level, int threads, ByteSink& sink)
        : sink_(sink),
          level_(level),
          piece_size_(static_cast<std::size_t>(level) * BLOCK_UNIT),
          pieces_(threads > 1 ? SLOTS_PER_THREAD * static_cast<std::size_t>(threads) : 1),
          pool_(pieces_.size(), threads > 1 ? threads : 0, 1,
                OrderedPool::Unstarted::wait_for_a_worker,
                [this](std::size_t slot, std::size_t worker) {
                    compress(*memories_[worker], pieces_[slot]);
                }) {
        // Where libbz2 cannot be loaded, every write fails (the program has checked first).
        failed_ = !load_bzip2_library(&bzip2_).loaded;
    }

    ~Bzip2Encoder() override { pool_.stop(); }
    void stop_threads() override { pool_.stop(); }

    bool write(const void* bytes, std::size_t count) override {
        const char* in = static_cast<const char*>(bytes);
        while (count > 0 && !failed_) {
            Bzip2Piece* piece = free_piece();
            if (piece == nullptr) break;
            const std::size_t n = std::min(count, piece_size_ - piece->length);
            std::memcpy(piece->input.data() + piece->length, in, n);
            piece->length += n;
            in += n;
            count -= n;
            if (piece->length == piece_size_) submit();
        }
        return !failed_;
    }

    bool finish() override {
        // The last piece, if any: an empty input is one empty stream, as bzip2 writes it.
        if (!failed_ && (filling_ || !submitted_any_)) {
            if (free_piece() != nullptr) submit();
        }
        while (!failed_ && pool_.in_flight() > 0)
            write_oldest();
        return !failed_;
    }

   private:
    std::vector<std::unique_ptr<Bzip2Memory>> make_memories() const {
        std::vector<std::unique_ptr<Bzip2Memory>> memories;
        const std::size_t count = pieces_.size() > 1 ? pieces_.size() / SLOTS_PER_THREAD : 0;
        for (std::size_t i = 0; i <= count; ++i)
            memories.push_back(std::make_unique<Bzip2Memory>());
        return memories;
    }

    // The piece being filled: the next free slot, made ready once. Writes out the oldest
    // stream first when every slot is in flight. nullptr after a failure.
    Bzip2Piece* free_piece() {
        if (!filling_) {
            while (pool_.full() && !failed_)
                write_oldest();
            if (failed_) return nullptr;
            Bzip2Piece& piece = pieces_[pool_.next_slot()];
            piece.input.resize(piece_size_);
            piece.length = 0;
            filling_ = true;
        }
        return &pieces_[pool_.next_slot()];
    }

    void submit() {
        pool_.submit();
        filling_ = false;
        submitted_any_ = true;
    }

    void write_oldest() {
        const std::size_t slot = pool_.take_oldest(true);
        if (slot == OrderedPool::NONE) return;
        const Bzip2Piece& piece = pieces_[slot];
        if (piece.failed || !sink_.write_bytes(piece.output.data(), piece.written)) failed_ = true;
        pool_.release();
    }

    // Runs in a worker (or the caller), with that thread's memory: the piece as one stream,
    // as BZ2_bzBuffToBuffCompress makes it.
    void compress(Bzip2Memory& memory, Bzip2Piece& piece) const {
        // libbz2's bound for one buffer: 1% more, and 600 bytes.
        const std::size_t room = piece.length + piece.length / 100 + 600;
        piece.output.resize(room);
        piece.written = 0;
        piece.failed = true;
        bz_stream stream{};
        memory.lend_to(stream);
        if (bzip2_.BZ2_bzCompressInit(&stream, level_, 0, WORK_FACTOR) != BZ_OK) return;
        stream.next_in = piece.input.data();
        stream.avail_in = static_cast<unsigned>(piece.length);
        stream.next_out = piece.output.data();
        stream.avail_out = static_cast<unsigned>(room);
        // Within the bound, one call ends the stream.
        const int rc = bzip2_.BZ2_bzCompress(&stream, BZ_FINISH);
        piece.written = room - stream.avail_out;
        piece.failed = rc != BZ_STREAM_END;
        bzip2_.BZ2_bzCompressEnd(&stream);
    }

    ByteSink& sink_;
    Bzip2Library bzip2_;
    int level_;
    std::size_t piece_size_;
    std::vector<Bzip2Piece> pieces_;
    bool filling_ = false;        // pieces_[next_slot()] is being filled, not yet submitted
    bool submitted_any_ = false;  // a piece went to be compressed (an empty input needs one)
    bool failed_ = false;
    // The memory of each worker's streams, then the caller's (by the pool's numbering).
    std::vector<std::unique_ptr<Bzip2Memory>> memories_ = make_memories();
    OrderedPool pool_;  // last: its threads stop before the pieces go
};

}  // namespace

std::unique_ptr<Encoder> make_bzip2_encoder(int level, int threads, ByteSink& sink) {
    const int chosen = level < 0 ? DEFAULT_LEVEL : std::clamp(level, 1, 9);
    return std::make_unique<Bzip2Encoder>(chosen, std::clamp(threads, 1, MOST_THREADS), sink);
}
