// The writer threads of a parallel extraction, the regular files they write, and the
// bounded memory their data waits in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/entry.h"
#include "common/thread_owners.h"
#include "extract/chunk_store.h"
#include "extract/file_plan.h"
#include "extract/job_queue.h"
#include "extract/name_key.h"
#include "extract/open_dir.h"
#include "extract/ordered_output.h"
#include "extract/pending_names.h"

/// Bytes of one file's data waiting in a chunk of the pool.
struct DataPiece {
    const char* bytes = nullptr;
    std::size_t count = 0;
    std::size_t chunk = 0;
};

/// One regular file that a writer thread makes by its plan, as the sequential Extractor does
/// from the file's creation on, with its data and its places in the order of the run.
struct FileJob {
    // Set by the reader before the job is queued, then left alone.
    uint64_t part = 0;       // its part of the ordered output
    FilePlan plan;           // how its file is made (never replacing what is in the way)
    NameKey key;             // of the plan's name
    DirIdentity dir_id;      // of the plan's directory
    bool dir_known = false;  // dir_id could be told
    bool fresh = false;      // nothing stood at the name when the job was made
    // Its place in the order jobs are handed out; a slot reused gets a larger one.
    std::atomic<uint64_t> seq{UINT64_MAX};
    // Data that lies in the archive's regular file, read there by offset.
    int source_fd = -1;
    int64_t source_offset = 0;
    uint64_t source_count = 0;

    // The data in chunks, in order: the reader's alone until the job is queued, then under
    // the pool's lock until it has ended.
    std::vector<DataPiece> pieces;
    std::size_t taken = 0;    // pieces the writer has taken
    std::size_t written = 0;  // and finished with
    bool ended = false;       // no more data comes
    bool queued = false;      // the reader's: handed to the writers
    bool whole = false;       // all its data had come when it was queued
    bool copied = false;      // the data by offset is written

    // Set by the writer.
    std::atomic<bool> created{false};  // the file was made, or could not be
    std::atomic<bool> done{false};     // the job is finished
    bool made_file = false;            // it was made (read once done)

    bool in_use = false;  // the reader's: handed out and its part not yet written out
};

/// Up to `writers` threads (started as work comes) that do FileJobs in the order they are
/// queued, at most `jobs` of them handed out and not yet written out; their data waits in
/// `chunks` chunks of `chunk_size` bytes, several small files to a chunk. All calls but
/// those marked for the writers come from one thread, the reader, which never waits on a
/// writer that waits on it.
class WriterPool : private ThreadOwner {
   public:
    WriterPool(int writers, std::size_t jobs, std::size_t chunk_size, std::size_t chunks,
               OrderedOutput& output);
    /// Stops the writers and waits for them: unfinished jobs are left as they are.
    ~WriterPool();
    /// Has a fatal message of the run stop the writers (with `owners`, the run's) first.
    void stop_with(ThreadOwners& owners) { owner_entry_.set(owners, this); }
    WriterPool(const WriterPool&) = delete;
    WriterPool& operator=(const WriterPool&) = delete;

    // The reader's side.

    /// A job to fill in for the name with key `key` in the directory `dir` (`known`: its
    /// identity could be told), waiting (and writing out) until the oldest one's part is
    /// written.
    FileJob* new_job(const DirIdentity& dir, bool known, const NameKey& key);
    /// Copies `count` bytes of the job's data into the pool, waiting for room. A job that
    /// has a chunk's worth of data is queued, so that its writing begins.
    void add_data(FileJob* job, const char* bytes, std::size_t count);
    /// No more data comes for the job; queues it when it was not yet.
    void end(FileJob* job);
    /// Hands the job to the writers now.
    void queue(FileJob* job);
    /// Starts one more writer (more start as work comes). Returns false when the system has
    /// no thread to give; no more are tried then.
    bool start_writer();

    /// Waits until no unfinished job's name may be the one with key `key` in `dir` (`known`:
    /// its identity could be told): until they have made their files (`made`), or are done.
    void wait_for_name(const DirIdentity& dir, bool known, const NameKey& key, bool made);
    /// Waits until no unfinished job has a name that may be the one with key `key` in any
    /// directory, or has made its file.
    void wait_for_key(const NameKey& key);
    /// Whether every job handed out is done.
    bool all_done() {
        sweep();
        return swept_ == handed_out_;
    }
    /// Waits until every queued job has made its file (or failed to).
    void wait_all_made();
    /// Waits until every queued job but `except` (nullptr: none) is done.
    void wait_all_done(const FileJob* except = nullptr);
    /// Waits until the job (queued now if it was not) has made its file and written all the
    /// data given to it so far.
    void wait_caught_up(FileJob* job);
    /// The part of the first job that ended the run, or UINT64_MAX.
    uint64_t fatal_part();
    /// Whether the archive could not be read by offset: from then on data goes through the
    /// pool.
    bool offsets_failed();
    /// Whether data by offset is copied by the kernel (the archive and the files on one file
    /// system), or read and written.
    bool kernel_copy() const { return kernel_copy_.load(); }
    void set_kernel_copy(bool on) { kernel_copy_.store(on); }
    /// Calls `undo(job)` for each job behind part `part` that made its file at a free name.
    /// Only once every job is done, and with `part` never written out: the jobs behind it
    /// keep their places, swept or not.
    template <typename Undo>
    void for_each_made_behind(uint64_t part, Undo undo) {
        for (FileJob& job : jobs_) {
            if (job.in_use && job.part > part && job.fresh && job.made_file) undo(job);
        }
    }

    // The writers' side.

    /// The next piece of the job's data, waiting for it; false once it has ended and every
    /// piece was taken (or the pool stops).
    bool next_piece(FileJob* job, DataPiece* piece);
    /// The writer is done with `piece`.
    void piece_written(FileJob* job, const DataPiece& piece);
    /// The job has made its file (`file`), or could not.
    void made(FileJob* job, bool file);
    /// The job has written its data by offset (or given up on it).
    void copied(FileJob* job);
    /// Waits until no more data comes for the job; false when the pool stops first.
    bool wait_ended(FileJob* job);
    /// The job is done; `failed` and `fatal` as OrderedOutput::job_finished() takes them.
    /// The job is not touched after this.
    void finished(FileJob* job, bool failed, bool fatal);
    /// Waits until every job handed out before this one is done; false when the pool stops
    /// first. What stood at a name stays as it was when a job before ends the run.
    bool wait_earlier_done(const FileJob* job);
    /// Whether the job is behind one that ended the run: then it is not done at all.
    bool skipped(const FileJob* job);
    /// The archive could not be read by offset: no data is taken so any more.
    void note_offsets_failed();

   private:
    FileJob& at(uint64_t n) { return jobs_[static_cast<std::size_t>(n % jobs_.size())]; }
    /// Stops counting the names of the oldest jobs that are done.
    void sweep();
    /// Calls `each(job)` for every job handed out and not yet swept.
    template <typename Each>
    bool all_in_flight(Each each) {
        for (uint64_t n = swept_; n < handed_out_; ++n) {
            if (!each(at(n))) return false;
        }
        return true;
    }

    /// Stops the writers and waits for them (once; no more start).
    void stop_threads() override;
    void work();
    /// The next queued job: taken at once, looked for a while, or waited for; nullptr when
    /// the pool stops.
    FileJob* next_job();
    FileJob* take_queued();
    /// A free chunk, waiting for one.
    uint32_t take_chunk();
    /// Drops one reference to `chunk`; a chunk no longer used is free again.
    void unref(uint32_t chunk);
    /// Waits (the reader) until `ready` holds.
    template <typename Ready>
    void reader_wait(std::unique_lock<std::mutex>& hold, Ready ready);
    /// Tells the reader, if it waits, that something changed (with the lock held).
    void wake_reader() {
        if (reader_waiting_.load()) reader_cv_.notify_one();
    }
    /// Tells the reader, if it waits, that something changed (without the lock).
    void wake_reader_unlocked();

    OrderedOutput& output_;
    std::size_t max_writers_;
    ChunkStore chunks_;
    std::vector<FileJob> jobs_;  // handed out in turn
    JobQueue<FileJob> queue_;
    std::vector<std::thread> threads_;

    std::mutex lock_;  // for waiting, and for the data of jobs queued before their end
    std::condition_variable reader_cv_;
    std::condition_variable work_cv_;   // idle writers: a job was queued
    std::condition_variable data_cv_;   // writers at a job: data came, or its end
    std::condition_variable order_cv_;  // writers waiting for the jobs before theirs
    std::atomic<std::size_t> order_waiting_{0};
    // Every job handed out before this place is done (moved on by the writers that wait).
    std::atomic<uint64_t> done_below_{0};
    std::atomic<std::size_t> waiting_{0};   // jobs queued and not yet taken
    std::atomic<std::size_t> spinning_{0};  // writers looking for work without sleeping
    std::atomic<std::size_t> idle_{0};      // writers asleep for want of work
    std::atomic<bool> reader_waiting_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> fatal_part_{UINT64_MAX};
    std::atomic<bool> offsets_failed_{false};
    std::atomic<bool> kernel_copy_{false};

    // The reader's own.
    uint64_t handed_out_ = 0;           // jobs handed out so far
    uint64_t swept_ = 0;                // of them, the first ones done and no longer counted
    PendingNames pending_;              // the names of the jobs handed out and not swept
    uint32_t fill_ = ChunkStore::NONE;  // the chunk data is copied into (holding one reference)
    std::size_t fill_used_ = 0;
    ThreadOwnerEntry owner_entry_;  // last: gone first
};
