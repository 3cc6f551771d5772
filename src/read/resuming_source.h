// The body of a download that asks for the rest when its connection breaks, and that can
// hop over stretches of a file whose server takes ranges.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/messages.h"
#include "read/fetch.h"
#include "read/url.h"

/// What a server's answers say of the file they serve, kept from the first answer to check
/// every later one against: a range is joined to the bytes before it only when it comes
/// from the same file.
struct RangedFile {
    Url url;                 // the URL that answered (after redirects)
    FetchSettings settings;  // as the first request had them
    std::string etag;        // the first response's validators
    std::string last_modified;
    int64_t size = -1;  // the file's size, or -1 when not announced
    bool accepts_ranges = false;

    /// Whether a later answer can be checked to come from the same file: a strong ETag, or
    /// without one a Last-Modified.
    bool has_validator() const;
    /// Whether ranges of the file can be asked for and joined: the server takes them, the
    /// size is known and the answers can be checked.
    bool ranges_usable() const { return accepts_ranges && size >= 0 && has_validator(); }
    /// Whether `answer` is the range from `first` of the same file. When it is not, writes
    /// why: the file changed (its validator is another: `*changed` is set, and the message
    /// names the change, except for `refused` resume_refused, which is said then too), or the
    /// refusal `refused` (with the server's name).
    bool check_range(const FetchResult& answer, int64_t first, Msg refused, Messages& messages,
                     bool* changed) const;
};

/// Reads a response body; when its transfer breaks inside the body, requests the rest from
/// the byte reached with a Range request, at most MAX_RESUMES times, and goes on only when
/// the server answers 206 for that byte with the same ETag (or, without one, the same
/// Last-Modified): the bytes delivered are then the file's, whatever broke in between.
/// Otherwise the break shows as it would without resuming. With hops allowed, a long skip
/// becomes a new range request from the byte skipped to (see skip()).
class ResumingSource : public ByteSource {
   public:
    static constexpr int MAX_RESUMES = 5;
    /// Skips shorter than this are read through: a request costs more than their bytes.
    static constexpr int64_t HOP_MIN = int64_t{1} << 20;
    /// A hop asks for this much first (the next headers are there, mostly), then the rest.
    static constexpr int64_t HOP_WINDOW = 64 * 1024;

    /// Reads `first` (the response to `url`, a success).
    ResumingSource(const Url& url, const FetchSettings& settings, FetchResult first,
                   Messages& messages);

    long read(void* buffer, std::size_t count) override;
    /// With hops allowed and `count` at least HOP_MIN: asks for the file from the byte
    /// skipped to, drops the connection of the bytes skipped and returns `count` (fewer at the
    /// file's end). Else -1 (read through). Ends the run when the file has changed.
    int64_t skip(int64_t count) override;
    // What the reader may ask while read() goes on in the read-ahead thread: kept apart from
    // the body, which a resumed request replaces.
    uint64_t origin_bytes() const override { return origin_bytes_.load(); }
    int64_t origin_size() const override { return file_.size; }
    int descriptor() const override { return descriptor_; }
    /// The messages of the read-ahead thread, for this source and its bodies.
    void use_messages(Messages& messages) override;

    /// What the first answer said of the file.
    const RangedFile& file() const { return file_; }
    /// The next byte read() gives out, as an offset in the file.
    int64_t position() const { return position_; }
    /// Lets skip() hop (only where the file's ranges are usable, and while one thread reads).
    void allow_hops() { hops_ = file_.ranges_usable(); }

   private:
    /// Asks for the file from `first` (to `last`, or to its end with -1) silently; returns the
    /// body, or nullptr after a message when the server will not give it (`*changed` then
    /// tells whether the file changed).
    std::unique_ptr<ResponseBody> request_range(int64_t first, int64_t last, Msg refused,
                                                bool* changed);
    /// Takes `body` (from `first`, to `end`, exclusive; -1: the file's end) in place of body_.
    void replace_body(std::unique_ptr<ResponseBody> body, int64_t end);

    RangedFile file_;
    Messages* messages_;
    std::unique_ptr<ResponseBody> body_;
    int descriptor_;                         // the first body's socket
    std::atomic<uint64_t> origin_bytes_{0};  // bytes taken from the network so far
    int64_t position_ = 0;                   // the file's offset of the next byte given out
    int64_t body_end_ = -1;                  // where body_'s range ends (exclusive); -1: the end
    uint64_t before_ = 0;                    // origin bytes of the bodies before body_
    int resumes_ = 0;
    bool hops_ = false;
};
