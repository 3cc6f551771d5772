#include "extract/ordered_output.h"

OrderedOutput::OrderedOutput(std::size_t capacity, Lister& lister, Messages& messages,
                             EndHook before_end, void* context)
    : lister_(lister),
      messages_(messages),
      before_end_(before_end),
      context_(context),
      parts_(capacity < 2 ? 2 : capacity) {}

void OrderedOutput::append_to_part(Part* part, bool listing, const char* bytes, std::size_t count) {
    if (count == 0) return;
    part->text.append(bytes, count);
    if (!part->marks.empty() && part->marks.back().listing == listing &&
        part->marks.size() > part->marks_written) {
        part->marks.back().end = part->text.size();
    } else {
        part->marks.push_back(Mark{part->text.size(), listing});
    }
}

OrderedOutput::Part& OrderedOutput::reader_part(std::unique_lock<std::mutex>& hold) {
    if (reader_open_) return at(first_ + count_ - 1);
    while (count_ == parts_.size()) {
        // Full: the first part has to be whole and written out to make room.
        hold.unlock();
        write_ready();
        hold.lock();
        if (count_ < parts_.size()) break;
        wait_first_whole(hold);
    }
    Part& part = at(first_ + count_);
    ++count_;
    part.open = true;
    part.job = false;
    part.finish.store(0);
    reader_open_ = true;
    return part;
}

void OrderedOutput::wait_first_whole(std::unique_lock<std::mutex>& hold) {
    // Waiting is said before the look: a job that finishes afterwards sees it.
    for (;;) {
        waiting_.store(true);
        if (whole(at(first_))) break;
        finished_.wait(hold);
    }
    waiting_.store(false);
}

void OrderedOutput::add(bool listing, const char* bytes, std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    append_to_part(&reader_part(hold), listing, bytes, count);
}

uint64_t OrderedOutput::attach_job() {
    std::unique_lock<std::mutex> hold(lock_);
    reader_part(hold).job = true;
    return first_ + count_ - 1;
}

void OrderedOutput::close() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!reader_open_) return;
    at(first_ + count_ - 1).open = false;
    reader_open_ = false;
}

void OrderedOutput::add_job_text(uint64_t part, const char* bytes, std::size_t count) {
    const std::lock_guard<std::mutex> hold(lock_);
    append_to_part(&at(part), false, bytes, count);
}

void OrderedOutput::job_finished(uint64_t part, bool failed, bool fatal) {
    const auto bits =
        static_cast<uint8_t>(JOB_DONE | (failed ? JOB_FAILED : 0) | (fatal ? JOB_FATAL : 0));
    at(part).finish.store(bits);
    if (waiting_.load()) {
        const std::lock_guard<std::mutex> hold(lock_);
        finished_.notify_one();
    }
}

bool OrderedOutput::take_first(bool* failed, bool* fatal) {
    Part& part = at(first_);
    pending_.assign(part.text, part.written, std::string::npos);
    pending_marks_.clear();
    for (std::size_t i = part.marks_written; i < part.marks.size(); ++i) {
        pending_marks_.push_back(Mark{part.marks[i].end - part.written, part.marks[i].listing});
    }
    // A piece written now takes what is added to it later as a piece of its own.
    part.written = part.text.size();
    part.marks_written = part.marks.size();
    if (!whole(part)) return false;
    const uint8_t finish = part.finish.load();
    *failed = (finish & JOB_FAILED) != 0;
    *fatal = (finish & JOB_FATAL) != 0;
    part.text.clear();
    part.marks.clear();
    part.written = 0;
    part.marks_written = 0;
    ++first_;
    --count_;
    return true;
}

void OrderedOutput::write_pending() {
    writing_ = true;
    std::size_t start = 0;
    for (const Mark& mark : pending_marks_) {
        if (mark.listing) {
            lister_.write_text(pending_.data() + start, mark.end - start);
        } else {
            messages_.relay(pending_.data() + start, mark.end - start);
        }
        start = mark.end;
    }
    writing_ = false;
}

bool OrderedOutput::write_ready() {
    for (;;) {
        bool dropped = false;
        bool failed = false;
        bool fatal = false;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (stopped_) return false;
            if (count_ == 0) return true;
            dropped = take_first(&failed, &fatal);
            if (fatal) stopped_ = true;
        }
        write_pending();
        if (failed) messages_.set_failed();
        if (fatal) {
            if (before_end_ != nullptr) before_end_(context_);
            messages_.end_run();
        }
        if (!dropped) return false;
    }
}

void OrderedOutput::write_all() {
    uint64_t end = 0;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        end = first_ + count_ - (reader_open_ ? 1 : 0);
    }
    write_through(end);
}

uint64_t OrderedOutput::first_unwritten() {
    const std::lock_guard<std::mutex> hold(lock_);
    return first_;
}

void OrderedOutput::write_through(uint64_t part) {
    for (;;) {
        write_ready();
        std::unique_lock<std::mutex> hold(lock_);
        if (stopped_ || first_ >= part) break;
        wait_first_whole(hold);
    }
    write_ready();
}
