#include "read/range_reader.h"

#include <cstring>

#include "common/thread_start.h"

namespace {

class SpanSource : public ByteSource {
   public:
    SpanSource(RangeReader& reader, std::size_t span, int64_t from)
        : reader_(reader), span_(span), at_(from) {}
    long read(void* buffer, std::size_t count) override {
        return reader_.read(span_, &at_, static_cast<char*>(buffer), count);
    }

   private:
    RangeReader& reader_;
    std::size_t span_;
    int64_t at_;
};

}  // namespace

RangeReader::RangeReader(const RangeFetch& fetch,
                         const std::vector<std::pair<int64_t, int64_t>>& spans, int connections)
    : fetch_(fetch), connections_(connections < 1 ? 1 : connections) {
    for (std::size_t s = 0; s < spans.size(); ++s) {
        for (int64_t from = spans[s].first; from < spans[s].second; from += PIECE) {
            Piece piece;
            piece.from = from;
            piece.to = spans[s].second - from < PIECE ? spans[s].second : from + PIECE;
            piece.span = s;
            pieces_.push_back(std::move(piece));
        }
    }
}

RangeReader::~RangeReader() {
    stop();
}

void RangeReader::stop() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

void RangeReader::start(bool early) {
    started_ = true;
    // One piece is fetched by the reader itself (by a thread when asked for early: the
    // caller has other work meanwhile); more go to threads.
    if (pieces_.empty() || (pieces_.size() < 2 && !early) || (connections_ < 2 && !early)) {
        return;
    }
    const std::size_t count = pieces_.size() < static_cast<std::size_t>(connections_)
                                  ? pieces_.size()
                                  : static_cast<std::size_t>(connections_);
    for (std::size_t i = 0; i < count; ++i) {
        std::thread thread;
        if (!start_thread(thread, [this] { work(); })) break;
        threads_.push_back(std::move(thread));
    }
}

void RangeReader::work() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] {
                return stopping_ || next_fetch_ >= pieces_.size() ||
                       next_fetch_ < released_ + AHEAD;
            });
            if (stopping_ || next_fetch_ >= pieces_.size()) return;
            index = next_fetch_++;
        }
        std::string bytes;
        const bool ok = fetch_.fetch(pieces_[index].from, pieces_[index].to, &bytes);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            pieces_[index].bytes = std::move(bytes);
            pieces_[index].ok = ok;
            pieces_[index].done = true;
        }
        changed_.notify_all();
    }
}

bool RangeReader::wait_for(std::size_t index, std::unique_lock<std::mutex>& hold) {
    if (threads_.empty()) {
        // No thread: the reader fetches the pieces itself, in order.
        Piece& piece = pieces_[index];
        if (!piece.done) {
            hold.unlock();
            std::string bytes;
            const bool ok = fetch_.fetch(piece.from, piece.to, &bytes);
            hold.lock();
            piece.bytes = std::move(bytes);
            piece.ok = ok;
            piece.done = true;
            if (next_fetch_ <= index) next_fetch_ = index + 1;
        }
        return piece.ok;
    }
    changed_.wait(hold, [&] { return pieces_[index].done; });
    return pieces_[index].ok;
}

void RangeReader::release_through(std::size_t index) {
    while (released_ <= index && released_ < pieces_.size()) {
        pieces_[released_].bytes.clear();
        pieces_[released_].bytes.shrink_to_fit();
        ++released_;
    }
    changed_.notify_all();
}

std::unique_ptr<ByteSource> RangeReader::open_span(std::size_t span) {
    int64_t from = 0;
    for (const Piece& piece : pieces_) {
        if (piece.span == span) {
            from = piece.from;
            break;
        }
    }
    return std::make_unique<SpanSource>(*this, span, from);
}

long RangeReader::read(std::size_t span, int64_t* at, char* buffer, std::size_t count) {
    if (!started_) start();
    std::unique_lock<std::mutex> hold(lock_);
    // The pieces of earlier spans, and those of this one before `at`, are done with.
    std::size_t index = released_;
    while (index < pieces_.size() && (pieces_[index].span < span ||
                                      (pieces_[index].span == span && pieces_[index].to <= *at))) {
        ++index;
    }
    if (index > released_) {
        // Pieces no thread has taken are never fetched; those in flight are waited for
        // before they are dropped.
        const std::size_t taken = next_fetch_ < index ? next_fetch_ : index;
        if (next_fetch_ < index) next_fetch_ = index;
        for (std::size_t i = released_; i < taken; ++i) {
            if (!threads_.empty()) changed_.wait(hold, [&] { return pieces_[i].done; });
        }
        release_through(index - 1);
    }
    if (index >= pieces_.size() || pieces_[index].span != span) return 0;
    if (!wait_for(index, hold)) {
        // The run is about to end: its threads end first.
        hold.unlock();
        stop();
        return -1;
    }
    const Piece& piece = pieces_[index];
    const auto offset = static_cast<std::size_t>(*at - piece.from);
    const std::size_t left = piece.bytes.size() - offset;
    const std::size_t n = count < left ? count : left;
    std::memcpy(buffer, piece.bytes.data() + offset, n);
    *at += static_cast<int64_t>(n);
    if (*at >= piece.to) release_through(index);
    const bool all_read = released_ == pieces_.size();
    hold.unlock();
    // Every piece read: the threads end now, not when the reader goes (a run that ends on a
    // later failure ends with none left).
    if (all_read) stop();
    return static_cast<long>(n);
}
