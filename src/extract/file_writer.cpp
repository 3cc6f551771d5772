#include "extract/file_writer.h"

namespace {

// A writer's buffer for data read from the archive by offset, where the kernel does not copy.
constexpr std::size_t COPY_BUFFER = 64 * 1024;

}  // namespace

FileWriter::FileWriter(WritePool& pool, OrderedOutput& output)
    : pool_(pool), output_(output), messages_(to_part, this) {}

void FileWriter::to_part(void* context, const char* bytes, std::size_t count) {
    auto* self = static_cast<FileWriter*>(context);
    self->output_.add_job_text(self->job_->part, bytes, count);
}

void FileWriter::write_failed() {
    if (fatal_) return;
    fatal_ = true;
    messages_.say(Msg::short_write, job_->shown, platform_error_text(platform_error()));
}

bool FileWriter::create() {
    file_ = platform_create_file_at(job_->dir->handle(), job_->name.c_str(), job_->create_mode,
                                    &created_);
    if (file_ != NO_FILE) return true;
    // The name was free when the job was made; whatever stands there now stays.
    messages_.report_last_error(Action::create_file, job_->shown.c_str());
    failed_ = true;
    return false;
}

bool FileWriter::write_at(int64_t offset, const char* bytes, std::size_t count) {
    return platform_file_write_at(file_, offset, bytes, count) == static_cast<long>(count);
}

void FileWriter::write_data(const char* bytes, std::size_t count) {
    if (file_ == NO_FILE || fatal_) return;
    if (!job_->sparse) {
        if (!write_at(position_, bytes, count)) write_failed();
        position_ += static_cast<int64_t>(count);
        return;
    }
    while (count > 0 && segment_ < job_->map.size()) {
        const SparseSegment& segment = job_->map[segment_];
        const int64_t left = segment.length - in_segment_;
        if (left == 0) {
            ++segment_;
            in_segment_ = 0;
            continue;
        }
        const std::size_t take =
            static_cast<uint64_t>(left) < count ? static_cast<std::size_t>(left) : count;
        if (!write_at(segment.offset + in_segment_, bytes, take)) {
            write_failed();
            return;
        }
        bytes += take;
        count -= take;
        in_segment_ += static_cast<int64_t>(take);
    }
}

void FileWriter::write_pieces() {
    DataPiece piece;
    while (pool_.next_piece(job_, &piece)) {
        write_data(piece.bytes, piece.count);
        pool_.piece_written(job_, piece);
    }
}

void FileWriter::copy_from_archive() {
    if (file_ == NO_FILE) return;
    const int in = job_->source_fd;
    const uint64_t count = job_->source_count;
    uint64_t done = 0;
    while (pool_.kernel_copy() && done < count) {
        const uint64_t left = count - done;
        const std::size_t want = left < PLATFORM_KERNEL_COPY_MAX
                                     ? static_cast<std::size_t>(left)
                                     : static_cast<std::size_t>(PLATFORM_KERNEL_COPY_MAX);
        const long n = platform_copy_range(in, job_->source_offset + static_cast<int64_t>(done),
                                           file_, static_cast<int64_t>(done), want);
        if (n <= 0) {
            // The kernel does not copy between these files: read and write, from now on.
            pool_.set_kernel_copy(false);
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    if (copy_buffer_ == nullptr && done < count) copy_buffer_.reset(new char[COPY_BUFFER]);
    while (done < count) {
        const uint64_t left = count - done;
        const std::size_t want = left < COPY_BUFFER ? static_cast<std::size_t>(left) : COPY_BUFFER;
        const long n = platform_read_at(in, copy_buffer_.get(), want,
                                        job_->source_offset + static_cast<int64_t>(done));
        if (n <= 0) {
            // The archive file changed under the run, or fails: its data cannot come.
            pool_.note_offsets_failed();
            if (!fatal_) messages_.say(Msg::short_read, job_->shown);
            fatal_ = true;
            return;
        }
        if (!write_at(static_cast<int64_t>(done), copy_buffer_.get(),
                      static_cast<std::size_t>(n))) {
            write_failed();
            return;
        }
        done += static_cast<uint64_t>(n);
    }
}

void FileWriter::end_steps() {
    // As Extractor::end: the size of a sparse file, the mode of a file that was there
    // already (or p's), the time, then the close.
    if (job_->sparse && platform_file_set_size(file_, job_->size) != 0) {
        write_failed();
        return;
    }
    if (!finish_file_owner_and_mode(file_, job_->owner, !created_ || job_->exact_mode, job_->mode,
                                    messages_, job_->shown)) {
        failed_ = true;
    }
    if (job_->set_time && platform_file_set_times(file_, job_->mtime, job_->mtime_nsec) != 0) {
        messages_.report_last_error(Action::set_times, job_->shown.c_str());
    }
    const FileHandle file = file_;
    file_ = NO_FILE;
    if (platform_file_close(file) != 0) write_failed();
}

void FileWriter::run(FileJob* job, bool whole) {
    job_ = job;
    file_ = NO_FILE;
    created_ = false;
    failed_ = false;
    fatal_ = false;
    position_ = 0;
    segment_ = 0;
    in_segment_ = 0;
    // Behind a job that ended the run nothing is made: its output is never written.
    const bool skip = pool_.skipped(job);
    if (!skip) create();
    pool_.made(job, file_ != NO_FILE && created_);
    if (job->source_fd >= 0) {
        if (!skip) copy_from_archive();
        pool_.copied(job);
    } else if (whole) {
        for (const DataPiece& piece : job->pieces)
            write_data(piece.bytes, piece.count);
    } else {
        write_pieces();
    }
    const bool ended = whole || pool_.wait_ended(job);
    if (file_ != NO_FILE) {
        if (ended && !fatal_) {
            end_steps();
        } else {
            // Stopped inside the data, or after a failed write: what was written stays.
            (void)platform_file_close(file_);
            file_ = NO_FILE;
        }
    }
    job_ = nullptr;
    if (ended) pool_.finished(job, failed_, fatal_);
}
