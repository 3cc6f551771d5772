// The body of a download that asks for the rest when its connection breaks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/messages.h"
#include "read/fetch.h"
#include "read/url.h"

/// Reads a response body; when its transfer breaks inside the body, requests the rest from
/// the byte reached with a Range request, at most MAX_RESUMES times, and goes on only when
/// the server answers 206 for that byte with the same ETag (or, without one, the same
/// Last-Modified): the bytes delivered are then the file's, whatever broke in between.
/// Otherwise the break shows as it would without resuming.
class ResumingSource : public ByteSource {
   public:
    static constexpr int MAX_RESUMES = 5;

    /// Reads `first` (the response to `url`, a success).
    ResumingSource(const Url& url, const FetchSettings& settings, FetchResult first,
                   Messages& messages);

    long read(void* buffer, std::size_t count) override;
    // What the reader may ask while read() goes on in the read-ahead thread: kept apart from
    // the body, which a resumed request replaces.
    uint64_t origin_bytes() const override { return origin_bytes_.load(); }
    int64_t origin_size() const override { return size_; }
    int descriptor() const override { return descriptor_; }
    /// The messages of the read-ahead thread, for this source and its bodies.
    void use_messages(Messages& messages) override;

   private:
    /// Asks for the rest; returns its body, or nullptr when the server will not give it.
    std::unique_ptr<ResponseBody> request_rest();

    Url url_;
    FetchSettings settings_;
    Messages* messages_;
    std::unique_ptr<ResponseBody> body_;
    std::string etag_;  // the first response's validators
    std::string last_modified_;
    int64_t size_;                           // the first response's length, or -1
    int descriptor_;                         // the first body's socket
    std::atomic<uint64_t> origin_bytes_{0};  // bytes taken from the network so far
    uint64_t delivered_ = 0;                 // body bytes returned by read()
    uint64_t before_ = 0;                    // origin bytes of the bodies before body_
    int resumes_ = 0;
};
