#include "read/parallel_source.h"

#include <cstring>

#include "common/thread_start.h"

namespace {

// The most a worker reads from a body at once: it looks at the stop flag between reads.
constexpr std::size_t WORKER_READ = 256 * 1024;

}  // namespace

/// One connection's thread, with the messages it writes while it fills a slot.
struct ParallelSource::Worker {
    static void hold(void* context, const char* bytes, std::size_t count) {
        static_cast<Worker*>(context)->held.append(bytes, count);
    }
    Worker() : messages(hold, this) {}

    std::string held;
    Messages messages;
    std::thread thread;
};

ParallelSource::ParallelSource(std::unique_ptr<ResumingSource> first, int connections,
                               Messages& messages)
    : file_(first->file()), messages_(&messages), first_(std::move(first)) {
    position_ = first_->position();
    const int64_t first_chunk = position_ / CHUNK_SIZE;
    first_end_ = (first_chunk + 1) * CHUNK_SIZE;
    if (first_end_ > file_.size) first_end_ = file_.size;
    chunks_ = (file_.size + CHUNK_SIZE - 1) / CHUNK_SIZE;
    next_chunk_ = first_chunk + 1;
    reader_chunk_ = first_chunk;
    slots_.resize(static_cast<std::size_t>(2 * connections));
    for (Slot& slot : slots_)
        slot.bytes.reset(new char[CHUNK_SIZE]);
    for (int i = 0; i < connections; ++i) {
        auto worker = std::make_unique<Worker>();
        Worker& mine = *worker;
        if (!start_thread(mine.thread, [this, &mine] { work(mine); })) break;
        workers_.push_back(std::move(worker));
    }
}

ParallelSource::~ParallelSource() {
    stop();
}

void ParallelSource::stop() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_.store(true);
    }
    changed_.notify_all();
    for (auto& worker : workers_) {
        if (worker->thread.joinable()) worker->thread.join();
    }
}

void ParallelSource::use_messages(Messages& messages) {
    messages_ = &messages;
    if (first_ != nullptr) first_->use_messages(messages);
}

uint64_t ParallelSource::origin_bytes() const {
    const uint64_t first = first_ != nullptr ? first_->origin_bytes() : 0;
    return first + fetched_.load();
}

void ParallelSource::work(Worker& worker) {
    const auto slot_count = static_cast<int64_t>(slots_.size());
    for (;;) {
        Slot* slot = nullptr;
        int64_t chunk = 0;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // A chunk is taken when its slot is free: the ring holds the reader's chunk and
            // the ones after it.
            changed_.wait(hold, [&] {
                return stopping_.load() || next_chunk_ >= chunks_ ||
                       next_chunk_ < reader_chunk_ + slot_count;
            });
            if (stopping_.load() || next_chunk_ >= chunks_) return;
            chunk = next_chunk_++;
            slot = &slots_[static_cast<std::size_t>(chunk % slot_count)];
            slot->state = SlotState::filling;
            slot->chunk = chunk;
        }
        worker.held.clear();
        const bool whole = fetch_chunk(chunk, *slot, worker.messages);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            slot->messages.swap(worker.held);
            slot->state = whole ? SlotState::ready : SlotState::failed;
        }
        changed_.notify_all();
    }
}

bool ParallelSource::fetch_chunk(int64_t chunk, Slot& slot, Messages& messages) {
    const int64_t first = chunk * CHUNK_SIZE;
    const int64_t end = first + CHUNK_SIZE < file_.size ? first + CHUNK_SIZE : file_.size;
    const auto length = static_cast<std::size_t>(end - first);
    std::size_t got = 0;
    slot.length = 0;
    // Each pass is one request: the first, or one of MAX_RESUMES for the rest.
    for (int resumes = 0;; ++resumes) {
        FetchSettings settings = file_.settings;
        settings.range_from = first + static_cast<int64_t>(got);
        settings.range_to = end - 1;
        FetchResult answer = try_fetch_url(file_.url, settings, messages);
        bool changed = false;
        if (!file_.check_range(answer, settings.range_from, Msg::range_not_sent, messages,
                               &changed)) {
            return false;
        }
        ResponseBody& body = *answer.body;
        long n = 1;
        while (got < length && !stopping_.load()) {
            const std::size_t want = length - got < WORKER_READ ? length - got : WORKER_READ;
            n = body.read(slot.bytes.get() + got, want);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            fetched_.fetch_add(static_cast<uint64_t>(n));
        }
        if (got == length) {
            slot.length = length;
            return true;
        }
        if (stopping_.load()) return false;
        // A body that ends early, or a broken transfer, is asked for again from the byte
        // reached; a time-out or another failure is not (said already).
        if (n < 0 && !body.broken()) return false;
        if (resumes == ResumingSource::MAX_RESUMES) {
            body.report_broken();
            return false;
        }
        messages.say(Msg::resuming_download, lookup_host(file_.url).c_str());
    }
}

ParallelSource::Slot* ParallelSource::take_chunk(int64_t chunk) {
    const auto slot_count = static_cast<int64_t>(slots_.size());
    Slot& slot = slots_[static_cast<std::size_t>(chunk % slot_count)];
    if (workers_.empty()) {
        // No thread could be started: the reader fetches each chunk itself.
        slot.messages.clear();
        Worker alone;
        const bool whole = fetch_chunk(chunk, slot, alone.messages);
        slot.messages.swap(alone.held);
        slot.state = whole ? SlotState::ready : SlotState::failed;
        slot.chunk = chunk;
    } else {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] {
            return slot.chunk == chunk &&
                   (slot.state == SlotState::ready || slot.state == SlotState::failed);
        });
    }
    if (!slot.messages.empty()) messages_->relay(slot.messages.data(), slot.messages.size());
    if (slot.state == SlotState::ready) return &slot;
    // The workers are joined before the reader acts on the failure (the run ends there).
    stop();
    messages_->set_failed();
    return nullptr;
}

long ParallelSource::read(void* buffer, std::size_t count) {
    if (failed_) return -1;
    if (position_ >= file_.size) return 0;
    if (first_ != nullptr) {
        const auto left = static_cast<uint64_t>(first_end_ - position_);
        const long n = first_->read(buffer, left < count ? static_cast<std::size_t>(left) : count);
        if (n <= 0) return n;  // the first connection ended early, as a stream would
        position_ += n;
        if (position_ == first_end_) {
            fetched_.fetch_add(first_->origin_bytes());
            first_.reset();  // the rest of its response is not wanted
            {
                const std::lock_guard<std::mutex> hold(lock_);
                reader_chunk_ = first_end_ / CHUNK_SIZE;
            }
            changed_.notify_all();
        }
        return n;
    }
    const int64_t chunk = position_ / CHUNK_SIZE;
    if (current_ == nullptr) {
        current_ = take_chunk(chunk);
        offset_ = static_cast<std::size_t>(position_ - chunk * CHUNK_SIZE);
        if (current_ == nullptr) {
            failed_ = true;
            return -1;
        }
    }
    const std::size_t left = current_->length - offset_;
    const std::size_t n = left < count ? left : count;
    std::memcpy(buffer, current_->bytes.get() + offset_, n);
    offset_ += n;
    position_ += static_cast<int64_t>(n);
    if (offset_ == current_->length) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            current_->state = SlotState::empty;
            current_->chunk = -1;
            reader_chunk_ = chunk + 1;
        }
        current_ = nullptr;
        changed_.notify_all();
        if (position_ >= file_.size) stop();
    }
    return static_cast<long>(n);
}
