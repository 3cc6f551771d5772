#include "extract/writer_pool.h"

#include <cstring>

#include "common/thread_start.h"
#include "extract/file_writer.h"
#include "platform/platform.h"

namespace {

// How long a writer out of work looks for more before it sleeps: the reader hands out a job
// every few microseconds (about ten for a tree of small files), and waking a sleeping thread
// costs more than that. Looking longer only burns a processor that the kernel, making the
// files, needs more (4000 rounds cost a tenth of the run's processor time, and no speed).
constexpr int SPIN_ROUNDS = 500;

}  // namespace

WriterPool::WriterPool(int writers, std::size_t jobs, std::size_t chunk_size, std::size_t chunks,
                       OrderedOutput& output)
    : output_(output),
      max_writers_(writers < 1 ? 1 : static_cast<std::size_t>(writers)),
      chunks_(chunk_size, chunks),
      jobs_(jobs < 1 ? 1 : jobs),
      queue_(jobs < 1 ? 1 : jobs) {
    threads_.reserve(max_writers_);
}

WriterPool::~WriterPool() {
    stop_threads();
}

void WriterPool::stop_threads() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_.store(true);
    }
    work_cv_.notify_all();
    data_cv_.notify_all();
    order_cv_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    max_writers_ = 0;
}

template <typename Ready>
void WriterPool::reader_wait(std::unique_lock<std::mutex>& hold, Ready ready) {
    // Waiting is said before the look: a writer that changes what is looked at afterwards
    // sees it and wakes the reader.
    for (;;) {
        reader_waiting_.store(true);
        if (ready()) break;
        reader_cv_.wait(hold);
    }
    reader_waiting_.store(false);
}

void WriterPool::wake_reader_unlocked() {
    if (reader_waiting_.load()) {
        const std::lock_guard<std::mutex> hold(lock_);
        reader_cv_.notify_one();
    }
}

void WriterPool::sweep() {
    while (swept_ < handed_out_ && at(swept_).done.load()) {
        const FileJob& job = at(swept_);
        pending_.remove(job.dir_id, job.dir_known, job.key);
        ++swept_;
    }
}

FileJob* WriterPool::new_job(const DirIdentity& dir, bool known, const NameKey& key) {
    FileJob* job = &at(handed_out_);
    // Parts are written out in order: once this job's is, the job is the reader's again.
    while (job->in_use && output_.first_unwritten() <= job->part) {
        output_.write_through(job->part + 1);
    }
    sweep();  // the job's own name among them: it is the oldest, and done
    ++handed_out_;
    job->in_use = true;
    job->pieces.clear();
    job->taken = 0;
    job->written = 0;
    job->ended = false;
    job->queued = false;
    job->whole = false;
    job->copied = false;
    job->created.store(false);
    job->done.store(false);
    job->seq.store(handed_out_ - 1);
    job->made_file = false;
    job->source_fd = -1;
    job->fresh = false;
    job->key = key;
    job->dir_id = dir;
    job->dir_known = known;
    pending_.add(dir, known, key);
    return job;
}

void WriterPool::queue(FileJob* job) {
    if (job->queued) return;
    job->queued = true;
    job->whole = job->ended;
    // At most jobs_.size() jobs are handed out: the queue always has room.
    (void)queue_.put(job);
    // The job is in before the writers are looked at: one that went to sleep meanwhile
    // said so first, and looks again before it sleeps (both sequentially consistent).
    const std::size_t waiting = waiting_.fetch_add(1) + 1;
    if (spinning_.load() >= waiting) return;  // a writer looking for work takes it
    // Waking a writer costs the reader more than a small job: one that waits alone is
    // taken by the first busy writer that is done; a second one wakes another writer.
    const bool someone_busy = threads_.size() > idle_.load();
    if (someone_busy && waiting < 2) return;
    if (idle_.load() > 0) {
        const std::lock_guard<std::mutex> hold(lock_);
        work_cv_.notify_one();
    } else if (threads_.size() < max_writers_) {
        (void)start_writer();
    }
}

bool WriterPool::start_writer() {
    if (stopping_.load()) return false;
    std::thread thread;
    if (!start_thread(thread, [this] { work(); })) {
        // No more threads to be had: those started do the work.
        max_writers_ = threads_.size();
        return false;
    }
    threads_.push_back(std::move(thread));  // room reserved: cannot throw
    return true;
}

uint32_t WriterPool::take_chunk() {
    for (;;) {
        const uint32_t chunk = chunks_.try_take();
        if (chunk != ChunkStore::NONE) return chunk;
        std::unique_lock<std::mutex> hold(lock_);
        reader_wait(hold, [this] { return chunks_.any_free(); });
    }
}

void WriterPool::unref(uint32_t chunk) {
    if (chunks_.unref(chunk)) wake_reader_unlocked();
}

void WriterPool::add_data(FileJob* job, const char* bytes, std::size_t count) {
    while (count > 0) {
        const std::size_t chunk_size = chunks_.chunk_size();
        if (fill_ == ChunkStore::NONE || fill_used_ == chunk_size) {
            if (fill_ != ChunkStore::NONE) unref(fill_);
            fill_ = take_chunk();
            fill_used_ = 0;
        }
        char* at = chunks_.bytes(fill_) + fill_used_;
        const std::size_t room = chunk_size - fill_used_;
        const std::size_t n = count < room ? count : room;
        std::memcpy(at, bytes, n);
        fill_used_ += n;
        bytes += n;
        count -= n;
        // A job not yet queued is the reader's alone; a queued one shares its pieces.
        std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
        if (job->queued) hold.lock();
        // Data that follows the last piece, not yet taken, joins it.
        DataPiece* last = job->pieces.empty() ? nullptr : &job->pieces.back();
        if (last != nullptr && job->taken < job->pieces.size() && last->chunk == fill_ &&
            last->bytes + last->count == at) {
            last->count += n;
        } else {
            job->pieces.push_back(DataPiece{at, n, fill_});
            chunks_.add_ref(fill_);
        }
        if (job->queued) {
            data_cv_.notify_all();
        } else if (fill_used_ == chunk_size) {
            queue(job);  // a large file: its writer starts on what came so far
        }
    }
}

void WriterPool::end(FileJob* job) {
    if (!job->queued) {
        job->ended = true;
        queue(job);
        return;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    job->ended = true;
    data_cv_.notify_all();
}

void WriterPool::wait_for_name(const DirIdentity& dir, bool known, const NameKey& key, bool made) {
    sweep();
    if (pending_.clear(dir, known, key)) return;
    const auto clear = [&] {
        return all_in_flight([&](const FileJob& job) {
            if (job.done.load() || (made && job.created.load())) return true;
            const bool same_dir = !known || !job.dir_known || job.dir_id == dir;
            return !(same_dir && may_match(job.key, key));
        });
    };
    if (clear()) return;
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, clear);
}

void WriterPool::wait_for_key(const NameKey& key) {
    sweep();
    if (pending_.key_clear(key)) return;
    const auto clear = [&] {
        return all_in_flight([&](const FileJob& job) {
            return job.done.load() || job.created.load() || !may_match(job.key, key);
        });
    };
    if (clear()) return;
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, clear);
}

void WriterPool::wait_all_made() {
    const auto made = [this] {
        return all_in_flight(
            [](const FileJob& job) { return job.done.load() || job.created.load(); });
    };
    if (made()) return;
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, made);
}

void WriterPool::wait_all_done(const FileJob* except) {
    const auto done = [except, this] {
        return all_in_flight(
            [except](const FileJob& job) { return job.done.load() || &job == except; });
    };
    if (done()) return;
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, done);
}

void WriterPool::wait_caught_up(FileJob* job) {
    queue(job);
    std::unique_lock<std::mutex> hold(lock_);
    reader_wait(hold, [job] {
        return job->done.load() || (job->created.load() && job->written == job->pieces.size() &&
                                    (job->source_fd < 0 || job->copied));
    });
}

uint64_t WriterPool::fatal_part() {
    return fatal_part_.load();
}

bool WriterPool::offsets_failed() {
    return offsets_failed_.load();
}

bool WriterPool::next_piece(FileJob* job, DataPiece* piece) {
    std::unique_lock<std::mutex> hold(lock_);
    data_cv_.wait(
        hold, [&] { return stopping_.load() || job->taken < job->pieces.size() || job->ended; });
    if (job->taken == job->pieces.size()) return false;
    *piece = job->pieces[job->taken++];
    return true;
}

void WriterPool::piece_written(FileJob* job, const DataPiece& piece) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        ++job->written;
        wake_reader();
    }
    unref(static_cast<uint32_t>(piece.chunk));
}

void WriterPool::made(FileJob* job, bool file) {
    job->made_file = file;
    job->created.store(true);
    wake_reader_unlocked();
}

void WriterPool::copied(FileJob* job) {
    const std::lock_guard<std::mutex> hold(lock_);
    job->copied = true;
    wake_reader();
}

bool WriterPool::wait_ended(FileJob* job) {
    std::unique_lock<std::mutex> hold(lock_);
    data_cv_.wait(hold, [&] { return stopping_.load() || job->ended; });
    return job->ended;
}

void WriterPool::finished(FileJob* job, bool failed, bool fatal) {
    const uint64_t part = job->part;
    if (fatal) {
        uint64_t first = fatal_part_.load();
        while (part < first && !fatal_part_.compare_exchange_weak(first, part)) {
        }
    }
    // The pieces written without the lock (all of a whole job's) are given back.
    const std::size_t from = job->whole ? 0 : job->written;
    for (std::size_t i = from; i < job->pieces.size(); ++i)
        unref(static_cast<uint32_t>(job->pieces[i].chunk));
    job->created.store(true);
    job->done.store(true);
    wake_reader_unlocked();
    if (order_waiting_.load() > 0) {
        const std::lock_guard<std::mutex> hold(lock_);
        order_cv_.notify_all();
    }
    // Last: once its part is whole, the reader may hand the job out again.
    output_.job_finished(part, failed, fatal);
}

bool WriterPool::wait_earlier_done(const FileJob* job) {
    const uint64_t mine = job->seq.load();
    // A slot that holds a later job than the one looked for was handed out again, which
    // its job allowed only once done.
    const auto earlier_done = [&] {
        uint64_t n = done_below_.load();
        while (n < mine) {
            const FileJob& earlier = at(n);
            if (earlier.seq.load() == n && !earlier.done.load()) break;
            ++n;
        }
        uint64_t seen = done_below_.load();
        while (seen < n && !done_below_.compare_exchange_weak(seen, n)) {
        }
        return n >= mine;  // another writer may have looked further
    };
    if (earlier_done()) return true;
    std::unique_lock<std::mutex> hold(lock_);
    order_waiting_.fetch_add(1);
    order_cv_.wait(hold, [&] { return stopping_.load() || earlier_done(); });
    order_waiting_.fetch_sub(1);
    return !stopping_.load() || earlier_done();
}

bool WriterPool::skipped(const FileJob* job) {
    return job->part > fatal_part_.load();
}

void WriterPool::note_offsets_failed() {
    offsets_failed_.store(true);
}

FileJob* WriterPool::take_queued() {
    FileJob* job = queue_.take();
    if (job != nullptr) waiting_.fetch_sub(1);
    return job;
}

FileJob* WriterPool::next_job() {
    if (FileJob* job = take_queued()) return job;
    // One writer at a time looks for work without sleeping: the next job is its; the
    // reader wakes a sleeping one for the job after.
    FileJob* job = nullptr;
    std::size_t none = 0;
    if (spinning_.compare_exchange_strong(none, 1)) {
        for (int round = 0; round < SPIN_ROUNDS && queue_.seems_empty(); ++round)
            platform_spin_pause();
        job = take_queued();
        spinning_.store(0);
        if (job != nullptr) return job;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // Asleep is said before the look: the reader that queues afterwards sees it and wakes one.
    idle_.fetch_add(1);
    while ((job = take_queued()) == nullptr && !stopping_.load())
        work_cv_.wait(hold);
    idle_.fetch_sub(1);
    return job;
}

void WriterPool::work() {
    FileWriter writer(*this, output_);
    while (FileJob* job = next_job()) {
        if (stopping_.load()) return;
        writer.run(job, job->whole);
    }
}
