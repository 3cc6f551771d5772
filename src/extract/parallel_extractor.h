// Extraction with the regular files written by writer threads, giving what the sequential
// Extractor gives: the same tree, listing, messages (in the same order) and status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/messages.h"
#include "extract/extractor.h"
#include "extract/fresh_dirs.h"
#include "extract/ordered_output.h"
#include "extract/writer_pool.h"
#include "listing/lister.h"

/// The sink of extract mode with writer threads; it lists the entries itself. The reader
/// (the caller) reads, lists and decides everything as the Extractor does, and makes every
/// directory, link and FIFO itself; a regular file at a free name (or in place of a regular
/// file) goes to a writer thread with its data, which creates, fills, and gives it its mode
/// and times. Order is kept where the file system could tell:
///  - all output (listing lines, the reader's messages, the writers' reports) goes through
///    an OrderedOutput, so it comes out as the entries come in the archive;
///  - the directories the run made are known with the names it put there: a file at a
///    name known free there needs no look (FreshDirs);
///  - before the reader looks at or changes a name, it waits until every unfinished job
///    whose name may be that name (NameKey: whatever the file system folds) has made its
///    file; a hard link waits until the job of its target is done, a new job until any
///    earlier one at its name is done;
///  - before the names of a path are resolved in the file system (a parent not held open),
///    every job whose name may be one of them (in any directory) has made its file, and the
///    path is resolved with symbolic links refused; before a link on the way is followed,
///    or a directory is removed, every queued job has made its file;
///  - anything else at a file's name (a link, a directory, a FIFO) waits until every job is
///    done, and is done here; so are the directories' modes and times at the end;
///  - a file system short of space or inodes (what every unfinished entry might take), or
///    a process short of descriptors, makes every entry from then on be done here.
class ParallelExtractor : public Extractor {
   public:
    /// `writers`: threads that write files (at least 1). Ends the run when the root cannot
    /// be opened.
    ParallelExtractor(const ExtractSettings& settings, Messages& messages, Lister& lister,
                      int writers);
    ~ParallelExtractor() override;

    /// Lists the entry, then makes it as the Extractor does.
    bool begin(const Entry& entry) override;
    FileHandle data_file() override;
    /// Yes where the archive can be read by offset: the writers take large data there.
    bool reads_archive_file(int fd) override;
    bool data_in_file(int fd, int64_t offset, uint64_t present) override;
    void data(const char* bytes, std::size_t count) override;
    void end(const Entry& entry) override;
    /// Waits for every job, writes out what is left, then sets the directories' modes and times.
    void finish() override;

    /// Lists `entry`, in its place among the others, without making it.
    void list_only(const Entry& entry);
    /// Waits for every job; from then on every entry is made here, and none is listed.
    void work_alone();

   protected:
    void before_name(const Placement& place) override;
    void before_link_to(const Placement& target) override;
    void before_removal(const Placement& place) override;
    void made_here(const Placement& place, bool directory) override;
    void directory_in_place(const Placement& place, bool made) override;
    bool make_file(const Placement& place, const Entry& entry) override;

   private:
    // The root's lookup guard: before names are resolved, before a link on the way is
    // followed, and for a directory made on the way.
    static DirRef guard_lookup(void* context, const DirRef& root, const std::string& parent);
    static void guard_link(void* context);
    static void guard_made(void* context, const DirRef& in, const std::string& name,
                           const std::string& path, const DirRef& made);
    DirRef lookup(const DirRef& root, const std::string& parent);
    void before_link_followed();
    void directory_made(const DirRef& in, const std::string& name, const std::string& path,
                        const DirRef& made);
    /// The message gate's: holds a message back until its place in the output.
    static bool hold_message(void* context, const char* bytes, std::size_t count);
    /// The message gate's: writes out what comes before a fatal message.
    static void write_out_held(void* context);

    /// Waits for every job and writes out everything so far.
    void drain();
    /// Before a job's fatal message ends the run: takes away the files that jobs behind it
    /// made at free names, which a run without jobs would never have reached.
    static void undo_later_files(void* context);
    /// Ends the run where a job ended it, once everything before is written. Called after
    /// every wait for the writers, before the file system is touched again.
    void end_where_a_job_failed();
    /// Notes an object the reader made at `path` (beneath the root) while jobs before it
    /// may still fail, so that it can be taken away again.
    void note_made(const std::string& path, bool directory);
    /// Takes away what the reader made for the entries behind part `part`, newest first.
    void undo_reader_made(uint64_t part);
    /// Takes what the entry might use of the file system from what it has to spare; when
    /// that is not enough, looks again after a drain, and stays sequential from then on
    /// when it is still not.
    void count_space(const Entry& entry);
    bool measure_space();

    Messages& run_messages_;
    MessageGate gate_;   // the run's messages go through hold_message() while this extracts
    LookupGuard guard_;  // the root's lookups come through guard_lookup() and the others
    Lister& lister_;
    OrderedOutput output_;
    WriterPool pool_;
    FreshDirs fresh_;
    // The current entry's name: its key, its directory's identity (when it can be told),
    // and whether nothing stands there (known so).
    NameKey key_;
    DirIdentity dir_id_;
    bool dir_known_ = false;
    bool name_free_ = false;
    bool regular_ = false;     // the current entry is a regular file
    FileJob* job_ = nullptr;   // the current entry's, while its data comes
    bool sequential_ = false;  // every entry is made here
    bool listing_ = true;      // begin() lists the entry
    uint64_t block_ = 4096;    // the file system's unit of space
    uint64_t spare_bytes_ = 0;
    uint64_t spare_inodes_ = 0;
    std::string line_;  // the current listing line

    // What the reader made while some job was unfinished, oldest first: an entry behind a
    // job that ends the run is not made in a run without jobs.
    struct ReaderMade {
        uint64_t after_job;  // the part of the last job handed out before it
        std::string path;    // beneath the root (no descriptor held: there may be many)
        bool directory;
    };
    std::vector<ReaderMade> reader_made_;
    uint64_t last_job_part_ = UINT64_MAX;  // none handed out yet
};
