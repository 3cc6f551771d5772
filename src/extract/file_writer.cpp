#include "extract/file_writer.h"

namespace {

// A writer's buffer for data read from the archive by offset, where the kernel does not copy.
constexpr std::size_t COPY_BUFFER = 64 * 1024;

}  // namespace

FileWriter::FileWriter(WriterPool& pool, OrderedOutput& output)
    : pool_(pool), output_(output), messages_(to_part, this), maker_(messages_) {}

void FileWriter::to_part(void* context, const char* bytes, std::size_t count) {
    auto* self = static_cast<FileWriter*>(context);
    self->output_.add_job_text(self->job_->part, bytes, count);
}

void FileWriter::write_failed() {
    if (fatal_) return;
    fatal_ = true;
    maker_.say_write_failed();
}

void FileWriter::write_data(const char* bytes, std::size_t count) {
    if (maker_.file() == NO_FILE || fatal_) return;
    if (!maker_.write(bytes, count)) fatal_ = true;
}

void FileWriter::write_pieces() {
    DataPiece piece;
    while (pool_.next_piece(job_, &piece)) {
        write_data(piece.bytes, piece.count);
        pool_.piece_written(job_, piece);
    }
}

void FileWriter::copy_from_archive() {
    const FileHandle file = maker_.file();
    if (file == NO_FILE) return;
    const int in = job_->source_fd;
    const uint64_t count = job_->source_count;
    uint64_t done = 0;
    while (pool_.kernel_copy() && done < count) {
        const uint64_t left = count - done;
        const std::size_t want = left < PLATFORM_KERNEL_COPY_MAX
                                     ? static_cast<std::size_t>(left)
                                     : static_cast<std::size_t>(PLATFORM_KERNEL_COPY_MAX);
        const long n = platform_copy_range(in, job_->source_offset + static_cast<int64_t>(done),
                                           file, static_cast<int64_t>(done), want);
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
            if (!fatal_) messages_.say(Msg::short_read, job_->plan.shown);
            fatal_ = true;
            return;
        }
        if (platform_file_write_at(file, static_cast<int64_t>(done), copy_buffer_.get(),
                                   static_cast<std::size_t>(n)) != n) {
            write_failed();
            return;
        }
        done += static_cast<uint64_t>(n);
    }
}

void FileWriter::run(FileJob* job, bool whole) {
    job_ = job;
    failed_ = false;
    fatal_ = false;
    // Behind a job that ended the run nothing is made: its output is never written. A file
    // that stands at the name already is changed only once that cannot happen any more.
    const bool skip = (!job->fresh && !pool_.wait_earlier_done(job)) || pool_.skipped(job);
    if (!skip && !maker_.create(job->plan, [] { return false; })) failed_ = true;
    pool_.made(job, maker_.file() != NO_FILE && maker_.created());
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
    if (maker_.file() != NO_FILE) {
        if (ended && !fatal_) {
            if (!maker_.finish()) fatal_ = true;
            if (maker_.left_out()) failed_ = true;
        } else {
            // Stopped inside the data, or after a failed write: what was written stays.
            maker_.abandon();
        }
    }
    job_ = nullptr;
    if (ended) pool_.finished(job, failed_, fatal_);
}
