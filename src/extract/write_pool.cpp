#include "extract/write_pool.h"

#include <cstring>

#include "extract/file_writer.h"
#include "platform/platform.h"

namespace {

// How long a writer out of work looks for more before it sleeps: the reader hands out a job
// every few microseconds, and waking a sleeping thread costs more than that.
constexpr int SPIN_ROUNDS = 4000;

}  // namespace

WritePool::WritePool(int writers, std::size_t jobs, std::size_t chunk_size, std::size_t chunks,
                     OrderedOutput& output)
    : output_(output),
      max_writers_(writers < 1 ? 1 : static_cast<std::size_t>(writers)),
      chunk_size_(chunk_size),
      // Not value-initialized: a page of it counts only once data was put there.
      storage_(new char[chunk_size * chunks]),
      refs_(new std::atomic<uint32_t>[chunks]),
      jobs_(jobs < 1 ? 1 : jobs) {
    free_.reserve(chunks);
    for (std::size_t i = chunks; i > 0; --i) {
        refs_[i - 1].store(0);
        free_.push_back(i - 1);
    }
    threads_.reserve(max_writers_);
}

WritePool::~WritePool() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    data_cv_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

template <typename Ready>
void WritePool::reader_wait(std::unique_lock<std::mutex>& hold, Ready ready) {
    // Waiting is said before the look: a writer that changes what is looked at afterwards
    // sees it and wakes the reader.
    for (;;) {
        reader_waiting_.store(true);
        if (ready()) break;
        reader_cv_.wait(hold);
    }
    reader_waiting_.store(false);
}

FileJob* WritePool::new_job() {
    FileJob* job = &jobs_[static_cast<std::size_t>(handed_out_ % jobs_.size())];
    // Parts are written out in order: once this job's is, the job is the reader's again.
    while (job->in_use && output_.first_unwritten() <= job->part) {
        output_.write_through(job->part + 1);
    }
    ++handed_out_;
    job->in_use = true;
    job->pieces.clear();
    job->taken = 0;
    job->written = 0;
    job->ended = false;
    job->queued = false;
    job->copied = false;
    job->created.store(false);
    job->done.store(false);
    job->made_file = false;
    job->source_fd = -1;
    job->sparse = false;
    job->fresh = false;
    return job;
}

void WritePool::queue_locked(FileJob* job) {
    if (job->queued) return;
    job->queued = true;
    queue_.push_back(job);
    queued_.fetch_add(1);
    if (queue_.size() <= spinning_.load()) return;  // a writer looking for work takes it
    if (idle_ > 0) {
        work_cv_.notify_one();
    } else if (threads_.size() < max_writers_) {
        threads_.emplace_back([this] { work(); });
    }
}

void WritePool::queue(FileJob* job) {
    const std::lock_guard<std::mutex> hold(lock_);
    queue_locked(job);
}

std::size_t WritePool::take_chunk(std::unique_lock<std::mutex>& hold) {
    reader_wait(hold, [this] { return !free_.empty(); });
    const std::size_t chunk = free_.back();
    free_.pop_back();
    refs_[chunk].store(1);  // the reader's, while it fills the chunk
    return chunk;
}

void WritePool::unref_locked(std::size_t chunk) {
    if (refs_[chunk].fetch_sub(1) == 1) {
        free_.push_back(chunk);
        wake_reader();
    }
}

void WritePool::add_data(FileJob* job, const char* bytes, std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
    // A job not yet queued is the reader's alone: only a new chunk needs the lock.
    if (job->queued) hold.lock();
    while (count > 0) {
        if (fill_ == NO_CHUNK || fill_used_ == chunk_size_) {
            if (!hold.owns_lock()) hold.lock();
            if (fill_ != NO_CHUNK) unref_locked(fill_);
            fill_ = NO_CHUNK;
            fill_ = take_chunk(hold);
            fill_used_ = 0;
            if (!job->queued) hold.unlock();
        }
        char* at = storage_.get() + fill_ * chunk_size_ + fill_used_;
        const std::size_t room = chunk_size_ - fill_used_;
        const std::size_t n = count < room ? count : room;
        std::memcpy(at, bytes, n);
        fill_used_ += n;
        bytes += n;
        count -= n;
        // Data that follows the last piece, not yet taken, joins it.
        DataPiece* last = job->pieces.empty() ? nullptr : &job->pieces.back();
        if (last != nullptr && job->taken < job->pieces.size() && last->chunk == fill_ &&
            last->bytes + last->count == at) {
            last->count += n;
        } else {
            job->pieces.push_back(DataPiece{at, n, fill_});
            refs_[fill_].fetch_add(1);
        }
        if (job->queued) {
            data_cv_.notify_all();
        } else if (fill_used_ == chunk_size_) {
            // A large file: its writer starts on what came so far.
            if (!hold.owns_lock()) hold.lock();
            queue_locked(job);
        }
    }
}

void WritePool::end(FileJob* job) {
    const std::lock_guard<std::mutex> hold(lock_);
    job->ended = true;
    if (job->queued) {
        data_cv_.notify_all();
    } else {
        queue_locked(job);
    }
}

void WritePool::wait_for_name(const NameKey& key, bool made) {
    const auto clear = [&] {
        for (const FileJob& job : jobs_) {
            if (!job.in_use || job.done.load() || (made && job.created.load())) continue;
            if (may_match(job.key, key)) return false;
        }
        return true;
    };
    if (clear()) return;
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, clear);
}

void WritePool::wait_all_made() {
    const auto made = [this] {
        for (const FileJob& job : jobs_) {
            if (job.in_use && !job.done.load() && !job.created.load()) return false;
        }
        return true;
    };
    if (made()) return;
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, made);
}

void WritePool::wait_all_done(const FileJob* except) {
    const auto done = [this, except] {
        for (const FileJob& job : jobs_) {
            if (job.in_use && !job.done.load() && &job != except) return false;
        }
        return true;
    };
    if (done()) return;
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, done);
}

void WritePool::wait_caught_up(FileJob* job) {
    std::unique_lock<std::mutex> hold(lock_);
    queue_locked(job);
    reader_wait(hold, [job] {
        return job->done.load() || (job->created.load() && job->written == job->pieces.size() &&
                                    (job->source_fd < 0 || job->copied));
    });
}

uint64_t WritePool::fatal_part() {
    return fatal_part_.load();
}

bool WritePool::offsets_failed() {
    return offsets_failed_.load();
}

void WritePool::wake_reader_unlocked() {
    // The reader says it waits before it looks: either it sees the change, or this sees it.
    if (reader_waiting_.load()) {
        const std::lock_guard<std::mutex> hold(lock_);
        reader_cv_.notify_one();
    }
}

bool WritePool::next_piece(FileJob* job, DataPiece* piece) {
    std::unique_lock<std::mutex> hold(lock_);
    data_cv_.wait(hold, [&] { return stopping_ || job->taken < job->pieces.size() || job->ended; });
    if (job->taken == job->pieces.size()) return false;
    *piece = job->pieces[job->taken++];
    return true;
}

void WritePool::piece_written(FileJob* job, const DataPiece& piece) {
    const std::lock_guard<std::mutex> hold(lock_);
    ++job->written;
    unref_locked(piece.chunk);
    wake_reader();
}

void WritePool::made(FileJob* job, bool file) {
    job->made_file = file;
    job->created.store(true);
    wake_reader_unlocked();
}

void WritePool::copied(FileJob* job) {
    const std::lock_guard<std::mutex> hold(lock_);
    job->copied = true;
    wake_reader();
}

bool WritePool::wait_ended(FileJob* job) {
    std::unique_lock<std::mutex> hold(lock_);
    data_cv_.wait(hold, [&] { return stopping_ || job->ended; });
    return job->ended;
}

void WritePool::finished(FileJob* job, bool failed, bool fatal) {
    const uint64_t part = job->part;
    if (fatal) {
        uint64_t first = fatal_part_.load();
        while (part < first && !fatal_part_.compare_exchange_weak(first, part)) {
        }
    }
    // The pieces written without the lock are given back; the lock only for a chunk that
    // is free again.
    bool locked = false;
    std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
    for (std::size_t i = job->written; i < job->pieces.size(); ++i) {
        const std::size_t chunk = job->pieces[i].chunk;
        if (refs_[chunk].fetch_sub(1) != 1) continue;
        if (!locked) {
            hold.lock();
            locked = true;
        }
        free_.push_back(chunk);
    }
    job->created.store(true);
    job->done.store(true);
    if (locked) {
        wake_reader();
        hold.unlock();
    } else {
        wake_reader_unlocked();
    }
    // Last: once its part is whole, the reader may hand the job out again.
    output_.job_finished(part, failed, fatal);
}

bool WritePool::skipped(const FileJob* job) {
    return job->part > fatal_part_.load();
}

void WritePool::note_offsets_failed() {
    offsets_failed_.store(true);
}

FileJob* WritePool::take_job(std::unique_lock<std::mutex>& hold) {
    (void)hold;
    FileJob* job = queue_.front();
    queue_.pop_front();
    queued_.fetch_sub(1);
    // The data of a job that has ended is all there: taken now, without the lock later.
    if (job->ended) job->taken = job->pieces.size();
    return job;
}

void WritePool::work() {
    FileWriter writer(*this, output_);
    for (;;) {
        FileJob* job = nullptr;
        bool whole = false;
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (!queue_.empty() && !stopping_) {
                job = take_job(hold);
                whole = job->ended;
            }
        }
        if (job == nullptr) {
            spinning_.fetch_add(1);
            for (int round = 0; round < SPIN_ROUNDS && queued_.load() == 0; ++round)
                platform_spin_pause();
            spinning_.fetch_sub(1);
            std::unique_lock<std::mutex> hold(lock_);
            ++idle_;
            work_cv_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_) return;
            job = take_job(hold);
            whole = job->ended;
        }
        writer.run(job, whole);
    }
}
