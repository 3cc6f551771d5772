// Carrying out the plan of one regular file: the same steps on the reader's thread and on a
// writer thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/messages.h"
#include "extract/file_plan.h"
#include "format/sparse_cursor.h"
#include "platform/platform.h"

/// Makes the file a FilePlan describes, step by step, reporting to `messages` (the reader's,
/// or a writer's part of the ordered output). A step that returns false has said why; the
/// caller leaves the entry out (create) or ends the run (the others: the short write
/// message is said already).
class FileMaker {
   public:
    explicit FileMaker(Messages& messages) : messages_(messages) {}
    ~FileMaker() { abandon(); }
    FileMaker(const FileMaker&) = delete;
    FileMaker& operator=(const FileMaker&) = delete;

    /// Step 1 for `plan` (kept by the caller until the file is closed). `clear()` takes away
    /// what stands in the way and says whether it did; it is asked only when the plan
    /// replaces what is in the way. False: reported, nothing made.
    template <typename Clear>
    bool create(const FilePlan& plan, Clear clear);
    /// The open file, or NO_FILE.
    FileHandle file() const { return file_; }
    /// Whether the file is new (it has its mode already).
    bool created() const { return created_; }
    /// Step 2 for the next `count` data bytes: by the file's position, or where the map puts
    /// them. False: the run ends.
    bool write(const char* bytes, std::size_t count);
    /// Says the short write message for a failure of data written elsewhere (by offset).
    void say_write_failed();
    /// Steps 3 to 6. False: the run ends.
    bool finish();
    /// Whether the last finish() left something out (an owner not set): the status is 1.
    bool left_out() const { return left_out_; }
    /// Closes the file without the last steps (a run that stopped inside its data: what was
    /// written stays).
    void abandon();

   private:
    Messages& messages_;
    const FilePlan* plan_ = nullptr;
    FileHandle file_ = NO_FILE;
    bool created_ = false;
    bool left_out_ = false;
    SparseCursor cursor_;  // sparse: where the next data byte goes
};

template <typename Clear>
bool FileMaker::create(const FilePlan& plan, Clear clear) {
    plan_ = &plan;
    for (int attempt = 0; attempt < 2; ++attempt) {
        file_ = platform_create_file_at(plan.dir->handle(), plan.name.c_str(), plan.create_mode,
                                        &created_);
        if (file_ != NO_FILE) break;
        const int err = platform_error();
        const ErrorKind kind = platform_error_kind(err);
        // A link, FIFO or other non-directory at the name is replaced, so is an empty
        // directory.
        const bool in_way =
            kind == ErrorKind::loop || kind == ErrorKind::exists || kind == ErrorKind::is_directory;
        if (attempt == 1 || !plan.replace_in_way || !in_way || !clear()) {
            messages_.report(Action::create_file, plan.shown.c_str(), err);
            return false;
        }
    }
    if (plan.sparse) cursor_ = SparseCursor(plan.map);
    return true;
}
