#include "extract/parallel_extractor.h"

#include "extract/name_key.h"
#include "extract/parent_cache.h"

namespace {

// Unfinished jobs at most, and the memory their data waits in: chunks packed with the data
// of several small files, or a piece of a large one each.
constexpr std::size_t JOBS = 64;
constexpr std::size_t CHUNK_SIZE = 32 * 1024;
constexpr std::size_t CHUNKS = 4;

// What is kept spare of the file system: the bounds below are generous, and other
// processes write too.
constexpr uint64_t SPARE_BYTES = uint64_t{8} << 20;
constexpr uint64_t SPARE_INODES = 256;

// Descriptors the run may hold beyond the parents kept open, a file for each writer and a
// directory for each job: the archive, the standard ones, what the source needs.
constexpr long OTHER_DESCRIPTORS = 64;

// Objects the reader makes while jobs are unfinished, at most, before it waits for them.
constexpr std::size_t READER_MADE = 4096;

// Data the reader has read with its header (it reads ahead 4096 bytes) goes to a writer
// through the pool; more is taken from the archive's file by the writer.
constexpr uint64_t SMALL_DATA = 4096;

}  // namespace

ParallelExtractor::ParallelExtractor(const ExtractSettings& settings, Messages& messages,
                                     Lister& lister, int writers)
    : Extractor(settings, messages),
      run_messages_(messages),
      lister_(lister),
      output_(JOBS + 2, lister, messages, undo_later_files, this),
      pool_(writers, JOBS, CHUNK_SIZE, CHUNKS, output_) {
    pool_.stop_with(messages.thread_owners());
    const long descriptors = platform_descriptor_limit();
    const long needed =
        static_cast<long>(ParentCache::CAPACITY + 2 * JOBS) + writers + OTHER_DESCRIPTORS;
    // Without a writer thread the reader makes every file, as without the pool.
    sequential_ = descriptors < needed || !measure_space() || !pool_.start_writer();
    guard_.context = this;
    guard_.resolve_first = guard_lookup;
    guard_.link_ahead = guard_link;
    guard_.made_on_the_way = guard_made;
    root().set_guard(&guard_);
    gate_.take_message = hold_message;
    gate_.write_out_before_end = write_out_held;
    gate_.context = this;
    run_messages_.set_gate(&gate_);
}

ParallelExtractor::~ParallelExtractor() {
    run_messages_.set_gate(nullptr);
    root().set_guard(nullptr);
}

bool ParallelExtractor::measure_space() {
    FreeSpace free;
    if (platform_free_space(root().root()->handle(), &free) != 0) return false;
    if (free.block > 0) block_ = free.block;
    spare_bytes_ = free.bytes > SPARE_BYTES ? free.bytes - SPARE_BYTES : 0;
    spare_inodes_ = free.inodes > SPARE_INODES ? free.inodes - SPARE_INODES : 0;
    return true;
}

void ParallelExtractor::count_space(const Entry& entry) {
    // At most: every component a new object (parents made on the way), a few blocks each
    // for it and its directory's growth, the data in whole blocks and what maps it.
    uint64_t components = 1;
    for (const char c : entry.path)
        components += c == '/' ? 1 : 0;
    const uint64_t data =
        static_cast<uint64_t>(entry.data_size > 0 ? entry.data_size : 0) + entry.link.size();
    const uint64_t bytes =
        (components + 2) * block_ + (data + block_ - 1) / block_ * block_ + data / 64;
    if (bytes > spare_bytes_ || components > spare_inodes_) {
        drain();
        end_where_a_job_failed();
        if (!measure_space() || bytes > spare_bytes_ || components > spare_inodes_) {
            sequential_ = true;
            return;
        }
    }
    spare_bytes_ -= bytes;
    spare_inodes_ -= components;
}

void ParallelExtractor::drain() {
    pool_.wait_all_done();
    // A job shows done to the pool a moment before its part is whole.
    output_.write_all();
}

void ParallelExtractor::undo_later_files(void* context) {
    auto* self = static_cast<ParallelExtractor*>(context);
    WriterPool& pool = self->pool_;
    pool.wait_all_done(self->job_);
    // Whatever stands at such a name came from this run's entries behind the failure; a
    // directory stays (others may be in it).
    pool.for_each_made_behind(pool.fatal_part(), [](FileJob& job) {
        EntryStat there{};
        const DirHandle dir = job.plan.dir->handle();
        const char* name = job.plan.name.c_str();
        if (platform_stat_at(dir, name, &there) == 0 && file_type(there.mode) != TYPE_DIRECTORY) {
            (void)platform_unlink_at(dir, name);
        }
    });
    self->undo_reader_made(pool.fatal_part());
}

void ParallelExtractor::undo_reader_made(uint64_t part) {
    const DirRef& top = root().root();
    for (auto made = reader_made_.rbegin(); made != reader_made_.rend(); ++made) {
        if (made->after_job == UINT64_MAX || made->after_job < part) break;
        // The parent found again beneath the root, with no link on the way.
        const std::size_t slash = made->path.rfind('/');
        const std::string name =
            slash == std::string::npos ? made->path : made->path.substr(slash + 1);
        DirRef parent = top;
        if (slash != std::string::npos) {
            parent = adopt_dir(
                platform_open_beneath_no_links(top->handle(), made->path.substr(0, slash).c_str()));
            if (parent == nullptr) continue;
        }
        const DirHandle dir = parent->handle();
        EntryStat there{};
        if (platform_stat_at(dir, name.c_str(), &there) != 0) continue;
        // Only what it made: a directory that holds something else stays.
        if (made->directory) {
            if (file_type(there.mode) == TYPE_DIRECTORY) {
                (void)platform_remove_empty_dir_at(dir, name.c_str());
            }
        } else if (file_type(there.mode) != TYPE_DIRECTORY) {
            (void)platform_unlink_at(dir, name.c_str());
        }
    }
    reader_made_.clear();
}

void ParallelExtractor::note_made(const std::string& path, bool directory) {
    // Once every job is done and none ended the run, nothing made so far can be behind one
    // that does.
    if (last_job_part_ == UINT64_MAX || (pool_.all_done() && pool_.fatal_part() == UINT64_MAX)) {
        reader_made_.clear();
        return;
    }
    reader_made_.push_back(ReaderMade{last_job_part_, path, directory});
    if (reader_made_.size() < READER_MADE && pool_.fatal_part() == UINT64_MAX) return;
    drain();
    end_where_a_job_failed();
    reader_made_.clear();
}

void ParallelExtractor::made_here(const Placement&, bool directory) {
    note_made(path(), directory);
}

void ParallelExtractor::end_where_a_job_failed() {
    const uint64_t part = pool_.fatal_part();
    if (part != UINT64_MAX) output_.write_through(part);
}

bool ParallelExtractor::begin(const Entry& entry) {
    end_where_a_job_failed();
    if (!sequential_) count_space(entry);
    if (listing_) list_only(entry);
    regular_ = is_regular_file(entry);
    return Extractor::begin(entry);
}

void ParallelExtractor::list_only(const Entry& entry) {
    line_.clear();
    lister_.format(entry, &line_);
    if (!line_.empty()) output_.add(true, line_.data(), line_.size());
    output_.write_ready();
}

void ParallelExtractor::work_alone() {
    drain();
    sequential_ = true;
    listing_ = false;
}

FileHandle ParallelExtractor::data_file() {
    return job_ != nullptr ? NO_FILE : Extractor::data_file();
}

bool ParallelExtractor::reads_archive_file(int fd) {
    char byte = 0;
    if (sequential_ || platform_read_at(fd, &byte, 1, 0) != 1) return false;
    // The kernel copies between files of one file system only.
    EntryStat archive{};
    DirIdentity root_dir;
    pool_.set_kernel_copy(platform_stat_fd(fd, &archive) == 0 &&
                          root().root()->identity(&root_dir) &&
                          archive.holding_device == root_dir.device);
    return true;
}

bool ParallelExtractor::data_in_file(int fd, int64_t offset, uint64_t present) {
    // Data of a few blocks is in the reader's hands already, with its header.
    if (job_ == nullptr || job_->plan.sparse || present < SMALL_DATA || pool_.offsets_failed()) {
        return false;
    }
    job_->source_fd = fd;
    job_->source_offset = offset;
    job_->source_count = present;
    pool_.queue(job_);
    return true;
}

void ParallelExtractor::data(const char* bytes, std::size_t count) {
    if (job_ == nullptr) {
        Extractor::data(bytes, count);
        return;
    }
    pool_.add_data(job_, bytes, count);
}

void ParallelExtractor::end(const Entry& entry) {
    if (job_ == nullptr) {
        Extractor::end(entry);
        return;
    }
    pool_.end(job_);
    output_.close();
    job_ = nullptr;
}

void ParallelExtractor::finish() {
    drain();
    Extractor::finish();
    output_.write_all();
    run_messages_.set_gate(nullptr);
}

void ParallelExtractor::before_name(const Placement& place) {
    // A new file also waits for an earlier one at its name to be written: its own making
    // may empty it.
    key_ = name_key(place.name, !place.dir->names_exact());
    dir_known_ = place.dir->identity(&dir_id_);
    pool_.wait_for_name(dir_id_, dir_known_, key_, !regular_);
    end_where_a_job_failed();
    name_free_ = dir_known_ && fresh_.free(dir_id_, key_);
    if (dir_known_) fresh_.put(dir_id_, key_);
}

void ParallelExtractor::before_link_to(const Placement& target) {
    // Another name for a file still being written would let a later entry at that name
    // empty it under its writer.
    DirIdentity dir;
    const bool known = target.dir->identity(&dir);
    pool_.wait_for_name(dir, known, name_key(target.name, !target.dir->names_exact()), false);
    end_where_a_job_failed();
}

void ParallelExtractor::before_removal(const Placement&) {
    // A queued job may be about to make its file in a directory removed; and what was there
    // before the run stays, in a run without jobs, when a job before this entry ends it.
    drain();
    end_where_a_job_failed();
}

DirRef ParallelExtractor::guard_lookup(void* context, const DirRef& root,
                                       const std::string& parent) {
    return static_cast<ParallelExtractor*>(context)->lookup(root, parent);
}

void ParallelExtractor::guard_link(void* context) {
    static_cast<ParallelExtractor*>(context)->before_link_followed();
}

void ParallelExtractor::guard_made(void* context, const DirRef& in, const std::string& name,
                                   const std::string& path, const DirRef& made) {
    static_cast<ParallelExtractor*>(context)->directory_made(in, name, path, made);
}

DirRef ParallelExtractor::lookup(const DirRef& root, const std::string& parent) {
    // The lookup meets its names only, so long as no link leads elsewhere: a job at another
    // name changes nothing on its way. Keys both folded and not: the directories of the way
    // are not known yet.
    std::size_t start = 0;
    while (start <= parent.size()) {
        std::size_t end = parent.find('/', start);
        if (end == std::string::npos) end = parent.size();
        const std::string_view name(parent.data() + start, end - start);
        pool_.wait_for_key(name_key(name, true));
        pool_.wait_for_key(name_key(name, false));
        start = end + 1;
    }
    end_where_a_job_failed();
    DirRef dir = adopt_dir(platform_open_beneath_no_links(root->handle(), parent.c_str()));
    if (dir != nullptr) return dir;
    // A link on the way may lead through any name: every file is made first.
    if (platform_error_kind(platform_error()) == ErrorKind::loop) {
        pool_.wait_all_made();
        end_where_a_job_failed();
    }
    return DirRef();
}

void ParallelExtractor::before_link_followed() {
    pool_.wait_all_made();
    end_where_a_job_failed();
}

void ParallelExtractor::directory_in_place(const Placement& place, bool made) {
    // Its entries are likely next: kept open, they are found without a lookup.
    DirRef dir = adopt_dir(platform_open_dir_at(place.dir->handle(), place.name.c_str()));
    if (dir == nullptr) return;
    DirIdentity identity;
    if (made && dir->identity(&identity)) fresh_.made(identity);
    root().keep(path(), std::move(dir));
}

void ParallelExtractor::directory_made(const DirRef& in, const std::string& name,
                                       const std::string& path, const DirRef& made) {
    DirIdentity identity;
    if (in->identity(&identity)) fresh_.put(identity, name_key(name, !in->names_exact()));
    if (made->identity(&identity)) fresh_.made(identity);
    note_made(path, true);
}

bool ParallelExtractor::make_file(const Placement& place, const Entry& entry) {
    if (sequential_) return Extractor::make_file(place, entry);
    // In a directory the run made, a name it put nothing at is free without a look (which
    // would wait for the writers making files in that directory).
    EntryStat there{};
    const bool taken =
        !name_free_ && platform_stat_at(place.dir->handle(), place.name.c_str(), &there) == 0;
    if (taken ? file_type(there.mode) != TYPE_REGULAR
              : !name_free_ && platform_error_kind(platform_error()) != ErrorKind::missing) {
        // Something to replace, or a name that cannot be looked at: done here, in order.
        drain();
        end_where_a_job_failed();
        return Extractor::make_file(place, entry);
    }
    end_where_a_job_failed();
    FileJob* job = pool_.new_job(dir_id_, dir_known_, key_);
    plan_file(place, entry, &job->plan);
    // The name was free, or held a regular file, when the job was made; whatever stands
    // there when its writer comes stays.
    job->plan.replace_in_way = false;
    job->fresh = !taken;
    job->part = output_.attach_job();
    last_job_part_ = job->part;
    job_ = job;
    return true;
}

bool ParallelExtractor::hold_message(void* context, const char* bytes, std::size_t count) {
    auto* self = static_cast<ParallelExtractor*>(context);
    if (self->output_.writing()) return false;  // held text being written out now
    // A message that comes while a file's data flows follows what its writer did so far.
    if (self->job_ != nullptr) self->pool_.wait_caught_up(self->job_);
    self->output_.add(false, bytes, count);
    self->output_.write_ready();
    return true;
}

void ParallelExtractor::write_out_held(void* context) {
    auto* self = static_cast<ParallelExtractor*>(context);
    if (self->output_.stopped()) return;  // a job's own end is being written
    if (self->job_ != nullptr) self->pool_.wait_caught_up(self->job_);
    self->pool_.wait_all_done(self->job_);
    self->output_.write_all();
}
