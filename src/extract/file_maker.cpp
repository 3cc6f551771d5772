#include "extract/file_maker.h"

void FileMaker::say_write_failed() {
    messages_.say(Msg::short_write, plan_->shown, platform_error_text(platform_error()));
}

bool FileMaker::write(const char* bytes, std::size_t count) {
    if (!plan_->sparse) {
        if (platform_file_write(file_, bytes, count) == static_cast<long>(count)) return true;
        say_write_failed();
        return false;
    }
    while (count > 0) {
        const SparseCursor::Stretch stretch = cursor_.next(count);
        if (stretch.count == 0) break;
        if (platform_file_write_at(file_, stretch.offset, bytes, stretch.count) !=
            static_cast<long>(stretch.count)) {
            say_write_failed();
            return false;
        }
        cursor_.advance(stretch.count);
        bytes += stretch.count;
        count -= stretch.count;
    }
    return true;
}

bool FileMaker::finish() {
    const FilePlan& plan = *plan_;
    // The holes after the last stretch are part of the file too.
    if (plan.sparse && platform_file_set_size(file_, plan.size) != 0) {
        say_write_failed();
        abandon();
        return false;
    }
    // An owner and extended attributes, once the plan carries them, are set here on the
    // descriptor before the mode, ACLs after it, and the times last.
    // A new file got its mode, less the umask, when it was made; an old one keeps its own
    // until here, and p wants the bits without the umask. The owner comes first: the
    // set-id bits only go on a file whose owner is the archived one.
    left_out_ = !finish_file_owner_and_mode(file_, plan.owner, !created_ || plan.mode_always,
                                            plan.mode, messages_, plan.shown);
    if (plan.set_time && platform_file_set_times(file_, plan.mtime, plan.mtime_nsec) != 0) {
        messages_.report_last_error(Action::set_times, plan.shown.c_str());
    }
    const FileHandle file = file_;
    file_ = NO_FILE;
    if (platform_file_close(file) == 0) return true;
    say_write_failed();
    return false;
}

void FileMaker::abandon() {
    if (file_ == NO_FILE) return;
    (void)platform_file_close(file_);
    file_ = NO_FILE;
}
