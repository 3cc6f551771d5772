#include "read/parallel_gzip_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/thread_start.h"
#include "platform/platform.h"
#include "read/decoding_source.h"
#include "read/gzip_decoder.h"
#include "read/gzip_header.h"

namespace {

constexpr std::size_t HEADER_READ = 65536;  // a header longer than this is left to one thread
constexpr std::size_t TRAILER = 8;

// A piece's output is cut at a block boundary past this; a block may not make it more than
// the hard cap (a stream of such blocks is left to one thread).
constexpr std::size_t PIECE_OUTPUT_CAP = 8u << 20;
constexpr std::size_t PIECE_HARD_CAP = 32u << 20;
// Compressed bytes read past a piece's end at first, for its last block.
constexpr uint64_t PIECE_OVERLAP = 256u << 10;
// Output is handed out only this far (in compressed bytes) behind what has been decoded and
// checked: damage that one thread would find lies further on, past the stretch it drops
// with the decode call that finds it (a call takes at most DECODE_INPUT_SIZE bytes).
constexpr uint64_t DELIVERY_MARGIN = 4 * DECODE_INPUT_SIZE;
// Buffers kept for the next pieces (each up to a piece's output): as many as may be in
// flight, so that memory once mapped is used again rather than given back and mapped anew
// (which every thread's page faults wait for).
constexpr std::size_t SPARES_BEYOND_SLOTS = 4;

// The bytes of a regular file from an offset on, read by position.
class PositionedSource final : public ByteSource {
   public:
    PositionedSource(int fd, int64_t offset, int64_t size)
        : fd_(fd), offset_(offset), size_(size) {}
    long read(void* buffer, std::size_t count) override {
        const long n = platform_read_at(fd_, buffer, count, offset_);
        if (n > 0) offset_ += n;
        return n;
    }
    uint64_t origin_bytes() const override { return static_cast<uint64_t>(offset_); }
    int64_t origin_size() const override { return size_; }
    int descriptor() const override { return fd_; }

   private:
    int fd_;
    int64_t offset_;
    int64_t size_;
};

uint32_t little32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes the bytes of wide symbols [from, to), a window symbol taken from `window` (the
// bytes before the stretch, at most 32 KiB). False where one reaches before the window.
bool resolve_symbols(const uint16_t* wide, unsigned char* out, std::size_t from, std::size_t to,
                     const std::vector<unsigned char>& window) {
    // Every symbol's byte by its value: bytes for themselves, then the window's.
    std::vector<unsigned char> byte_of(WINDOW_SYMBOL + DEFLATE_WINDOW, 0);
    for (unsigned i = 0; i < WINDOW_SYMBOL; ++i)
        byte_of[i] = static_cast<unsigned char>(i);
    const std::size_t missing = DEFLATE_WINDOW - window.size();
    std::copy(window.begin(), window.end(),
              byte_of.begin() + WINDOW_SYMBOL + static_cast<long>(missing));
    bool fits = true;
    for (std::size_t i = from; i < to; ++i) {
        const uint16_t symbol = wide[i];
        fits &= symbol < WINDOW_SYMBOL || symbol >= WINDOW_SYMBOL + missing;
        out[i] = byte_of[symbol];
    }
    return fits;
}

bool good(const DeflateStretch& s) {
    return s.result == StretchEnd::stop || s.result == StretchEnd::capped ||
           s.result == StretchEnd::member_end;
}

}  // namespace

ParallelGzipSource::ParallelGzipSource(ByteSource& start, int fd, int64_t size,
                                       const ParallelGzipSettings& settings, Messages& messages)
    : start_(start), fd_(fd), size_(size), settings_(settings), messages_(messages) {}

ParallelGzipSource::~ParallelGzipSource() {
    stop_workers();
}

uint32_t ParallelGzipSource::crc(uint32_t value, const unsigned char* bytes,
                                 std::size_t count) const {
#if defined(TAR_WITH_ISAL)
    return library_.crc32_gzip_refl(value, bytes, count);
#else
    while (count > 0) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
        value = static_cast<uint32_t>(zlib_.crc32(value, bytes, n));
        bytes += n;
        count -= n;
    }
    return value;
#endif
}

long ParallelGzipSource::read_at(std::vector<unsigned char>& into, uint64_t from,
                                 uint64_t to) const {
    to = std::min<uint64_t>(to, static_cast<uint64_t>(size_));
    into.resize(from < to ? static_cast<std::size_t>(to - from) : 0);
    std::size_t got = 0;
    // Each pass reads at least one byte or ends the loop.
    while (got < into.size()) {
        const long n = platform_read_at(fd_, into.data() + got, into.size() - got,
                                        static_cast<int64_t>(from + got));
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    into.resize(got);
    return static_cast<long>(got);
}

uint64_t ParallelGzipSource::piece_bit(uint64_t index) const {
    return (data_start_ + index * settings_.piece_bytes) * 8;
}

// Reads the member's header; the threads are used only for the plain header of one member
// that the libraries load for.
bool ParallelGzipSource::begin() {
    begun_ = true;
#if defined(TAR_WITH_ISAL)
    if (!load_isal_library(&library_).loaded) return false;
    fast_ = &known_blocks_;
#endif
    if (!load_zlib_library(&zlib_).loaded) return false;
    std::vector<unsigned char> header;
    if (read_at(header, 0, HEADER_READ) < static_cast<long>(GZIP_FIXED_HEADER)) return false;
    const unsigned char flags = header[3];
    if (header[0] != GZIP_ID1 || header[1] != GZIP_ID2 || header[2] != DEFLATE_METHOD ||
        (flags & (GZIP_RESERVED | GZIP_FHCRC)) != 0) {
        return false;
    }
    std::size_t at = GZIP_FIXED_HEADER;
    if ((flags & GZIP_FEXTRA) != 0) {
        if (at + 2 > header.size()) return false;
        at += 2 + (static_cast<std::size_t>(header[at]) | static_cast<std::size_t>(header[at + 1])
                                                              << 8);
    }
    for (const unsigned char field : {GZIP_FNAME, GZIP_FCOMMENT}) {
        if ((flags & field) == 0) continue;
        while (at < header.size() && header[at] != 0)
            ++at;
        ++at;
    }
    if (at >= header.size()) return false;
    data_start_ = at;
    const uint64_t data = static_cast<uint64_t>(size_) - data_start_;
    pieces_ = (data + settings_.piece_bytes - 1) / settings_.piece_bytes;
    expected_ = BlockStart{data_start_ * 8, false};
    start_workers();
    return true;
}

void ParallelGzipSource::start_workers() {
    // A piece per worker in flight, and two decoded ahead of the reader.
    slots_.resize(static_cast<std::size_t>(settings_.workers) + 2);
    // The reader decodes the first piece itself (its window is known from the start).
    next_task_ = 1;
    released_ = 1;
    // The first thread resolves the pieces' window symbols as they are joined, the others
    // decode pieces: a resolution never waits behind a piece's decoding.
    for (int i = 0; i < settings_.workers; ++i) {
        std::thread thread;
        const bool resolver = i == 0;
        if (!start_thread(thread, [this, resolver] { work(resolver); })) break;
        workers_.push_back(std::move(thread));
    }
    // Without a thread that decodes, the reader does all itself.
    if (workers_.size() < 2) {
        stop_workers();
        stopping_ = false;
    }
}

void ParallelGzipSource::stop_workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : workers_)
        thread.join();
    workers_.clear();
    jobs_.clear();  // heads of pieces that are dropped
}

void ParallelGzipSource::work(bool resolver) {
    std::vector<unsigned char> input;  // the compressed bytes of the worker's pieces
    for (;;) {
        uint64_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [&] {
                if (stopping_ || !jobs_.empty()) return true;
                if (resolver) return false;
                return next_task_ < pieces_ && next_task_ < released_ + slots_.size();
            });
            if (stopping_) return;
            if (!jobs_.empty()) {
                std::function<void()> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                continue;
            }
            index = next_task_++;
        }
        DeflateStretch stretch = decode_guarded(index, input);
        bool dropped = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The reader went on without it.
            dropped = index < passed_;
            if (dropped) {
                ++released_;
            } else {
                slots_[static_cast<std::size_t>(index % slots_.size())].emplace(index,
                                                                                std::move(stretch));
            }
        }
        if (dropped) {
            recycle(std::move(stretch));
            work_ready_.notify_all();
        } else {
            piece_ready_.notify_all();
        }
    }
}

// Decodes piece `index` by itself: the first from the member's start, the others from the
// first block found in them.
DeflateStretch ParallelGzipSource::decode_piece(uint64_t index, std::vector<unsigned char>& input) {
    const uint64_t from = index == 0 ? data_start_ * 8 : piece_bit(index);
    const uint64_t before = piece_bit(index + 1);
    const StretchLimits limits{before, PIECE_OUTPUT_CAP, PIECE_HARD_CAP};
    // Each pass reads more (at least four times the overlap), up to the end of the file.
    for (uint64_t overlap = PIECE_OVERLAP;; overlap *= 4) {
        const uint64_t first = from / 8;
        const uint64_t last = before / 8 + overlap;
        if (read_at(input, first, last) < 0) return DeflateStretch{};
        const DeflateInput in{input.data(), input.size(), first,
                              first + input.size() >= static_cast<uint64_t>(size_)};
        DeflateStretch stretch =
            index == 0
                ? decode_known(in, BlockStart{from, false}, nullptr, 0, limits, spare(), fast_)
                : find_and_decode(in, from, before, limits, spare(), fast_);
        if (stretch.result != StretchEnd::need_input) return stretch;
        recycle(std::move(stretch));
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return DeflateStretch{};
    }
}

// A piece that finds no memory is one the reader decodes again, or leaves to one thread.
DeflateStretch ParallelGzipSource::decode_guarded(uint64_t index,
                                                  std::vector<unsigned char>& input) {
    try {
        return decode_piece(index, input);
    } catch (const std::bad_alloc&) {
        return DeflateStretch{};
    }
}

DeflateStretch ParallelGzipSource::take(uint64_t index) {
    if (workers_.empty()) {
        std::vector<unsigned char> input;
        return decode_guarded(index, input);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    auto& slot = slots_[static_cast<std::size_t>(index % slots_.size())];
    piece_ready_.wait(lock, [&] { return slot.has_value() && slot->first == index; });
    DeflateStretch stretch = std::move(slot->second);
    slot.reset();
    return stretch;
}

// Whether piece `index` is decoded already (or left to this thread).
bool ParallelGzipSource::decoded(uint64_t index) {
    if (workers_.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& slot = slots_[static_cast<std::size_t>(index % slots_.size())];
    return slot.has_value() && slot->first == index;
}

// Decodes from a block whose window is known, in this thread.
DeflateStretch ParallelGzipSource::decode_from(BlockStart start, uint64_t stop_bit) {
    try {
        return decode_known_from(start, stop_bit);
    } catch (const std::bad_alloc&) {
        return DeflateStretch{};
    }
}

DeflateStretch ParallelGzipSource::decode_known_from(BlockStart start, uint64_t stop_bit) {
    const StretchLimits limits{stop_bit, PIECE_OUTPUT_CAP, PIECE_HARD_CAP};
    std::vector<unsigned char> input;
    for (uint64_t overlap = PIECE_OVERLAP;; overlap *= 4) {
        const uint64_t first = start.bit / 8;
        const uint64_t last = std::max(stop_bit / 8, first) + overlap;
        if (read_at(input, first, last) < 0) return DeflateStretch{};
        const DeflateInput in{input.data(), input.size(), first,
                              first + input.size() >= static_cast<uint64_t>(size_)};
        DeflateStretch stretch =
            decode_known(in, start, window_.data(), window_.size(), limits, spare(), fast_);
        if (stretch.result != StretchEnd::need_input) return stretch;
        recycle(std::move(stretch));
    }
}

// Joins one more stretch of output. Returns false when the threads are given up.
bool ParallelGzipSource::advance() {
    if (!pending_) {
        if (next_piece_ >= pieces_) return false;  // the member did not end in the file
        if (const std::optional<bool> passed = pass(next_piece_)) {
            ++next_piece_;
            return *passed;
        }
        pending_ = take(next_piece_);
        pending_index_ = next_piece_++;
    }
    const uint64_t from = pending_index_ == 0 ? data_start_ * 8 : piece_bit(pending_index_);
    const uint64_t before = piece_bit(pending_index_ + 1);
    if (expected_.bit >= before) {
        // The stretch before reached past this piece.
        recycle(std::move(*pending_));
        pending_.reset();
        release();
        return true;
    }
    if (expected_.bit < from) return accept(decode_from(expected_, from), false);
    DeflateStretch stretch = std::move(*pending_);
    pending_.reset();
    // A piece that did not begin where the one before ended began at a false block: it is
    // decoded again from the right place.
    if (!good(stretch) || !(stretch.start == expected_)) {
        recycle(std::move(stretch));
        stretch = decode_from(expected_, before);
    }
    return accept(std::move(stretch), true);
}

// Where no worker has decoded piece `index` yet, this thread decodes on into it itself,
// from where the stretch before ended: its window is known, so ISA-L takes most of it. A
// worker's piece that comes later is dropped. Returns whether the stretch was joined, or
// nullopt where the piece is there to be taken (or there are no workers).
std::optional<bool> ParallelGzipSource::pass(uint64_t index) {
    if (workers_.empty()) return std::nullopt;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto& slot = slots_[static_cast<std::size_t>(index % slots_.size())];
        if (slot.has_value() && slot->first == index) return std::nullopt;
        if (next_task_ <= index) {
            // Not begun: no worker will take it.
            next_task_ = index + 1;
            ++released_;
        }
        passed_ = index + 1;
    }
    work_ready_.notify_all();
    const uint64_t before = piece_bit(index + 1);
    if (expected_.bit >= before) return true;  // the stretch before reached past it
    return accept(decode_from(expected_, before), false);
}

// A piece of the workers' is done with: they may decode one more.
void ParallelGzipSource::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
    }
    work_ready_.notify_all();
}

bool ParallelGzipSource::accept(DeflateStretch stretch, bool slot) {
    if (!good(stretch)) return false;
    auto piece = std::make_unique<Piece>();
    Piece* p = piece.get();
    p->slot = slot;
    const std::size_t n = stretch.wide.size();
    stretch.resolved.resize(n);
    // The last 32 KiB of the head now, for the next window; the rest in a worker. Before
    // the member's first 32 KiB all now, since a symbol may then reach before its start.
    const std::size_t now = window_.size() < DEFLATE_WINDOW ? n : std::min(n, DEFLATE_WINDOW);
    if (!resolve_symbols(stretch.wide.data(), stretch.resolved.data(), n - now, n, window_)) {
        return false;
    }
    p->bytes = stretch.size();
    total_ += p->bytes;
    const bool ends = stretch.result == StretchEnd::member_end;
    const uint64_t end_bit = ends ? stretch.trailer_bit : stretch.end.bit;
    p->end_byte = (end_bit + 7) / 8;
    if (!ends) expected_ = stretch.end;
    p->stretch = std::move(stretch);
    const unsigned char* tail = p->stretch.narrow.data() + p->stretch.narrow_history;
    const std::size_t tail_size = p->stretch.narrow.size() - p->stretch.narrow_history;
    // The rest of the head is resolved, and the piece's check value taken, in a worker.
    p->resolved = false;
    auto before = std::make_shared<const std::vector<unsigned char>>(window_);
    post([this, p, before, n, now] {
        (void)resolve_symbols(p->stretch.wide.data(), p->stretch.resolved.data(), 0, n - now,
                              *before);
        const DeflateStretch& s = p->stretch;
        uint32_t value = crc(0, p->stretch.resolved.data(), p->stretch.resolved.size());
        value = crc(value, s.narrow.data() + s.narrow_history, s.narrow.size() - s.narrow_history);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            p->crc = value;
            p->resolved = true;
        }
        piece_ready_.notify_all();
    });
    // The new window: the last 32 KiB of the old one, the head and the tail.
    std::vector<unsigned char> window;
    window.reserve(2 * DEFLATE_WINDOW);
    const auto keep = [&](const unsigned char* bytes, std::size_t count) {
        window.insert(window.end(), bytes, bytes + count);
        if (window.size() > DEFLATE_WINDOW) {
            window.erase(window.begin(),
                         window.begin() + static_cast<long>(window.size() - DEFLATE_WINDOW));
        }
    };
    keep(window_.data(), window_.size());
    keep(p->stretch.resolved.data() + n - now, now);
    keep(tail + tail_size - std::min(tail_size, DEFLATE_WINDOW),
         std::min(tail_size, DEFLATE_WINDOW));
    window_ = std::move(window);
    frontier_byte_ = p->end_byte;
    ready_.push_back(std::move(piece));
    if (ends) {
        member_ended_ = true;
        trailer_bit_ = end_bit;
    }
    return true;
}

// Buffers of stretches done with, for the next ones: pages once mapped are used again.
DeflateStretch ParallelGzipSource::spare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spares_.empty()) return DeflateStretch{};
    DeflateStretch stretch = std::move(spares_.back());
    spares_.pop_back();
    return stretch;
}

void ParallelGzipSource::recycle(DeflateStretch&& stretch) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spares_.size() < slots_.size() + SPARES_BEYOND_SLOTS) spares_.push_back(std::move(stretch));
}

void ParallelGzipSource::post(std::function<void()> job) {
    if (workers_.empty()) {
        job();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    work_ready_.notify_all();
}

// Adds the piece's bytes to the CRC, once its head is whole.
void ParallelGzipSource::count_piece(Piece& piece) {
    if (piece.counted) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        piece_ready_.wait(lock, [&] { return piece.resolved; });
    }
    crc_value_ = static_cast<uint32_t>(
        zlib_.crc32_combine(crc_value_, piece.crc, static_cast<z_off_t>(piece.bytes)));
    piece.counted = true;
}

// The member's last block is joined: every piece is counted, then the trailer checked.
bool ParallelGzipSource::settle() {
    for (const auto& piece : ready_)
        count_piece(*piece);
    return check_trailer(trailer_bit_);
}

// The member's check value and size, then what follows it.
bool ParallelGzipSource::check_trailer(uint64_t trailer_bit) {
    const uint64_t at = (trailer_bit + 7) / 8;
    std::vector<unsigned char> trailer;
    if (read_at(trailer, at, at + TRAILER + 2) < static_cast<long>(TRAILER)) return false;
    if (little32(trailer.data()) != crc_value_ ||
        little32(trailer.data() + 4) != static_cast<uint32_t>(total_)) {
        return false;
    }
    member_done_ = true;
    stop_workers();
    if (trailer.size() == TRAILER + 2 && trailer[TRAILER] == GZIP_ID1 &&
        trailer[TRAILER + 1] == GZIP_ID2) {
        next_member_ = at + TRAILER;
    }
    return true;
}

bool ParallelGzipSource::deliverable() const {
    if (ready_.empty()) return false;
    return member_done_ || ready_.front()->end_byte + DELIVERY_MARGIN <= frontier_byte_;
}

std::size_t ParallelGzipSource::deliver(unsigned char* out, std::size_t count) {
    Piece& piece = *ready_.front();
    count_piece(piece);
    std::size_t n = 0;
    if (piece.taken < piece.stretch.resolved.size()) {
        n = std::min(count, piece.stretch.resolved.size() - piece.taken);
        std::memcpy(out, piece.stretch.resolved.data() + piece.taken, n);
    } else {
        const std::size_t from = piece.taken - piece.stretch.resolved.size();
        const DeflateStretch& s = piece.stretch;
        n = std::min(count, s.narrow.size() - s.narrow_history - from);
        std::memcpy(out, s.narrow.data() + s.narrow_history + from, n);
    }
    piece.taken += n;
    if (piece.taken == piece.bytes) {
        recycle(std::move(piece.stretch));
        const bool slot = piece.slot;
        ready_.pop_front();
        if (slot) release();
    }
    return n;
}

void ParallelGzipSource::record(std::size_t count) {
    if (!reads_.empty() && reads_.back().first == count) {
        ++reads_.back().second;
    } else {
        reads_.emplace_back(count, 1);
    }
}

// The one-thread decoder takes over from the start: the reads served so far are made again
// as they came, so that it decodes in the same calls as it would have alone, and this read
// gets its bytes past the `got` handed out already.
long ParallelGzipSource::fall_back(unsigned char* out, std::size_t count, std::size_t got) {
    stop_workers();
    ready_.clear();
    pending_.reset();
    fallback_ = std::make_unique<DecodingSource>(start_, make_gzip_decoder(), messages_);
    std::size_t largest = count;
    for (const auto& run : reads_)
        largest = std::max(largest, run.first);
    std::vector<unsigned char> scratch(largest);
    for (const auto& run : reads_) {
        for (uint64_t i = 0; i < run.second; ++i)
            (void)fallback_->read(scratch.data(), run.first);
    }
    reads_.clear();
    const long n = fallback_->read(scratch.data(), count);
    if (n < 0) return got > 0 ? static_cast<long>(got) : -1;
    if (static_cast<std::size_t>(n) > got) {
        std::memcpy(out + got, scratch.data() + got, static_cast<std::size_t>(n) - got);
        got = static_cast<std::size_t>(n);
    }
    return static_cast<long>(got);
}

long ParallelGzipSource::read(void* buffer, std::size_t count) {
    if (fallback_) return fallback_->read(buffer, count);
    if (count == 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    if (!begun_) usable_ = begin();
    if (!usable_) return fall_back(out, count, 0);
    std::size_t got = 0;
    // Each pass hands out bytes, joins a stretch, or ends the loop.
    while (got < count) {
        // Pieces decoded already are joined first: their resolution starts sooner.
        if (!member_ended_ && !pending_ && next_piece_ < pieces_ && decoded(next_piece_)) {
            if (!advance()) return fall_back(out, count, got);
            continue;
        }
        if (deliverable()) {
            got += deliver(out + got, count - got);
            continue;
        }
        if (member_ended_ && !member_done_) {
            if (!settle()) return fall_back(out, count, got);
            continue;
        }
        if (member_done_) {
            if (next_member_ == 0) break;
            // Another member: the one-thread decoder reads it and what follows.
            member_input_ =
                std::make_unique<PositionedSource>(fd_, static_cast<int64_t>(next_member_), size_);
            fallback_ =
                std::make_unique<DecodingSource>(*member_input_, make_gzip_decoder(), messages_);
            reads_.clear();
            const long n = fallback_->read(out + got, count - got);
            if (n < 0) return got > 0 ? static_cast<long>(got) : -1;
            return static_cast<long>(got + static_cast<std::size_t>(n));
        }
        if (!advance()) return fall_back(out, count, got);
    }
    record(count);
    delivered_ += got;
    return static_cast<long>(got);
}

bool ParallelGzipSource::finish() {
    unsigned char rest[DECODE_INPUT_SIZE];
    // Each pass reads on; the threads' output ends, or the one-thread decoder takes over.
    while (!fallback_) {
        const long n = read(rest, sizeof rest);
        if (n < static_cast<long>(sizeof rest) && !fallback_) return true;
    }
    return fallback_->finish();
}

bool ParallelGzipSource::explain_failure(uint64_t limit) {
    unsigned char rest[DECODE_INPUT_SIZE];
    uint64_t seen = 0;
    while (!fallback_ && seen < limit) {
        const long n = read(rest, sizeof rest);
        if (n <= 0) break;
        seen += static_cast<uint64_t>(n);
    }
    if (fallback_) return fallback_->explain_failure(limit > seen ? limit - seen : 0);
    return false;
}

uint64_t ParallelGzipSource::origin_bytes() const {
    if (fallback_) return fallback_->origin_bytes();
    return std::min<uint64_t>(frontier_byte_, static_cast<uint64_t>(size_));
}
