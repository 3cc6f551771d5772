#include "read/resuming_source.h"

#include <string>

namespace {

// A weak ETag ("W/...") does not promise the same bytes, so a range of it cannot be joined.
bool strong(const std::string& etag) {
    return !etag.empty() && etag.compare(0, 2, "W/") != 0;
}

}  // namespace

bool RangedFile::has_validator() const {
    return strong(etag) || !last_modified.empty();
}

bool RangedFile::check_range(const FetchResult& answer, int64_t first, Msg refused,
                             Messages& messages, bool* changed) const {
    *changed = false;
    if (answer.status == 0) return false;  // no answer: said already
    const std::string where = lookup_host(url);
    // A validator that is another (or gone) means another file, whatever the status.
    const bool by_etag = strong(etag);
    const std::string& before = by_etag ? etag : last_modified;
    const std::string& now = by_etag ? answer.etag : answer.last_modified;
    if (now != before) {
        *changed = true;
        // A resumed download says it as it always has: the rest is not that file's.
        if (refused == Msg::resume_refused) {
            messages.say(refused, where.c_str());
        } else {
            messages.say(Msg::remote_archive_changed, where.c_str(),
                         by_etag ? "ETag" : "Last-Modified", before.c_str(),
                         now.empty() ? "none" : now.c_str());
        }
        messages.set_failed();
        return false;
    }
    if (answer.status != 206 || answer.range_start != first ||
        (size >= 0 && answer.file_size >= 0 && answer.file_size != size)) {
        messages.say(refused, where.c_str());
        return false;
    }
    return true;
}

ResumingSource::ResumingSource(const Url& url, const FetchSettings& settings, FetchResult first,
                               Messages& messages)
    : messages_(&messages), body_(std::move(first.body)), descriptor_(body_->descriptor()) {
    file_.url = url;
    file_.settings = settings;
    file_.etag = std::move(first.etag);
    file_.last_modified = std::move(first.last_modified);
    file_.size = body_->origin_size();
    file_.accepts_ranges = first.accepts_ranges;
}

void ResumingSource::use_messages(Messages& messages) {
    messages_ = &messages;
    if (body_ != nullptr) body_->use_messages(messages);
}

void ResumingSource::replace_body(std::unique_ptr<ResponseBody> body, int64_t end) {
    if (body_ != nullptr) before_ += body_->origin_bytes();
    body->use_messages(*messages_);
    body_ = std::move(body);
    body_end_ = end;
    origin_bytes_.store(before_);
}

long ResumingSource::read(void* buffer, std::size_t count) {
    // Each pass either returns, or goes on in a new body: the rest of a hop's window
    // (at most once per hop) or a resumed request (at most MAX_RESUMES).
    for (;;) {
        if (body_ == nullptr) return 0;  // a hop to the file's end
        const long n = body_->read(buffer, count);
        origin_bytes_.store(before_ + body_->origin_bytes());
        if (n > 0) {
            position_ += n;
            return n;
        }
        bool changed = false;
        if (n == 0 && !body_->broken() && body_end_ >= 0 && position_ == body_end_ &&
            position_ < file_.size) {
            // The window after a hop has been read: the rest of the file follows.
            auto rest = request_range(position_, -1, Msg::range_not_sent, &changed);
            if (rest == nullptr) return -1;
            replace_body(std::move(rest), -1);
            continue;
        }
        if (!body_->broken()) return n;
        std::unique_ptr<ResponseBody> rest;
        if (resumes_ < MAX_RESUMES && file_.has_validator()) {
            ++resumes_;
            const std::string where = lookup_host(file_.url);
            messages_->say(Msg::resuming_download, where.c_str());
            rest = request_range(position_, body_end_ >= 0 ? body_end_ - 1 : -1,
                                 Msg::resume_refused, &changed);
        }
        if (rest == nullptr) {
            body_->report_broken();
            return n;
        }
        replace_body(std::move(rest), body_end_);
    }
}

int64_t ResumingSource::skip(int64_t count) {
    if (!hops_ || count < HOP_MIN) return -1;
    const int64_t left = file_.size - position_;
    const int64_t target = position_ + (count < left ? count : left);
    if (target == file_.size) {
        // Nothing after it is wanted: no request.
        if (body_ != nullptr) before_ += body_->origin_bytes();
        body_.reset();
        position_ = target;
        return target - (file_.size - left);
    }
    const int64_t end = target + HOP_WINDOW < file_.size ? target + HOP_WINDOW : file_.size;
    bool changed = false;
    auto body = request_range(target, end - 1, Msg::range_not_sent, &changed);
    if (changed) messages_->end_run();  // never bytes of two versions
    if (body == nullptr) {
        hops_ = false;  // said why; the rest is read through on this connection
        return -1;
    }
    const int64_t skipped = target - position_;
    replace_body(std::move(body), end);
    position_ = target;
    return skipped;
}

std::unique_ptr<ResponseBody> ResumingSource::request_range(int64_t first, int64_t last,
                                                            Msg refused, bool* changed) {
    FetchSettings settings = file_.settings;
    settings.range_from = first;
    settings.range_to = last;
    FetchResult result = try_fetch_url(file_.url, settings, *messages_);
    if (!file_.check_range(result, first, refused, *messages_, changed)) return nullptr;
    return std::move(result.body);
}
