#include "read/resuming_source.h"

#include <string>

namespace {

// A weak ETag ("W/...") does not promise the same bytes, so a range of it cannot be joined.
bool strong(const std::string& etag) {
    return !etag.empty() && etag.compare(0, 2, "W/") != 0;
}

}  // namespace

ResumingSource::ResumingSource(const Url& url, const FetchSettings& settings, FetchResult first,
                               Messages& messages)
    : url_(url),
      settings_(settings),
      messages_(&messages),
      body_(std::move(first.body)),
      etag_(std::move(first.etag)),
      last_modified_(std::move(first.last_modified)),
      size_(body_->origin_size()),
      descriptor_(body_->descriptor()) {}

void ResumingSource::use_messages(Messages& messages) {
    messages_ = &messages;
    body_->use_messages(messages);
}

long ResumingSource::read(void* buffer, std::size_t count) {
    // Each pass either returns or uses up one of the MAX_RESUMES requests.
    for (;;) {
        const long n = body_->read(buffer, count);
        origin_bytes_.store(before_ + body_->origin_bytes());
        if (n > 0) {
            delivered_ += static_cast<uint64_t>(n);
            return n;
        }
        if (!body_->broken()) return n;
        std::unique_ptr<ResponseBody> rest;
        if (resumes_ < MAX_RESUMES && (strong(etag_) || !last_modified_.empty())) {
            ++resumes_;
            rest = request_rest();
        }
        if (rest == nullptr) {
            body_->report_broken();
            return n;
        }
        before_ += body_->origin_bytes();
        rest->use_messages(*messages_);
        body_ = std::move(rest);
    }
}

std::unique_ptr<ResponseBody> ResumingSource::request_rest() {
    const std::string where = lookup_host(url_);
    messages_->say(Msg::resuming_download, where.c_str());
    FetchSettings settings = settings_;
    settings.range_from = static_cast<int64_t>(delivered_);
    FetchResult result = fetch_url(url_, settings, *messages_);
    const bool same = strong(etag_) ? result.etag == etag_ : result.last_modified == last_modified_;
    if (result.status != 206 || result.range_start != settings.range_from || !same) {
        messages_->say(Msg::resume_refused, where.c_str());
        return nullptr;
    }
    return std::move(result.body);
}
