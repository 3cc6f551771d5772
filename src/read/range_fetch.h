// Closed byte ranges of a remote file over http or https: what the server tells of the file,
// and the bytes [from, to) of it, each range asked for with "Range: bytes=FROM-LAST".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/messages.h"
#include "read/fetch.h"
#include "read/url.h"

/// What a server said of a remote file when asked for its first byte.
struct RemoteFile {
    Url url;                    // where it is, after redirects
    int status = 0;             // the final status code
    int64_t length = -1;        // its length (Content-Range's total or Content-Length), or -1
    std::string etag;           // its validators, or empty
    std::string last_modified;  //
    bool takes_ranges = false;  // the server answered the range request with 206
};

/// Reads "bytes FIRST-LAST/TOTAL" (TOTAL may be "*": -1). Returns false when `text` has
/// another form.
bool parse_content_range(const std::string& text, int64_t* first, int64_t* last, int64_t* total);

/// Ranged requests for one remote file. fetch() may be called from several threads at once
/// (each call makes its own connection).
class RangeFetch {
   public:
    /// Receives fetched bytes in order; returns false to stop the transfer.
    using Sink = std::function<bool(const char* data, std::size_t count)>;
    /// Breaks inside a range that are asked for again from the byte reached.
    static constexpr int MAX_RETRIES = 5;

    RangeFetch(const Url& url, const FetchSettings& settings, Messages& messages)
        : settings_(settings), messages_(&messages) {
        file_.url = url;
    }
    /// For a file probed already (by this or another RangeFetch).
    RangeFetch(const RemoteFile& file, const FetchSettings& settings, Messages& messages)
        : file_(file), settings_(settings), messages_(&messages) {}

    /// Asks for the file's first byte, following up to 5 redirects, and notes what the
    /// answer tells in file(). Returns the final status code (the caller judges it; 200 and
    /// 206 are successes). Ends the run with a message when no answer comes.
    int probe();
    /// probe() that never ends the run (for a thread beside the reader): 0 when no answer
    /// came, -1 for a redirect it would not follow; what went wrong is said to its Messages.
    int try_probe();
    const RemoteFile& file() const { return file_; }

    /// Fetches the bytes [from, to) (to > from) and hands them to `sink` in order. Returns
    /// true when all came; false after a message when no answer came, the server answered
    /// with other bytes
    /// or for a changed file (its ETag or Last-Modified differs from file()'s), or when the
    /// transfer broke more than MAX_RETRIES times; false without one when `sink` stopped.
    bool fetch(int64_t from, int64_t to, const Sink& sink) const;
    /// The same into `out` (replaced).
    bool fetch(int64_t from, int64_t to, std::string* out) const;

    /// Body bytes received by fetch() so far, in every thread.
    uint64_t bytes_received() const { return received_.load(); }
    /// Requests fetch() has made so far.
    uint64_t requests() const { return requests_.load(); }

   private:
    int probe_with(bool may_end);
    /// One request for [from, to]: moves `from` past the bytes delivered. Returns 1 when the
    /// range is done, 0 when it broke (ask again), -1 after a message or a stop by `sink`.
    int fetch_once(int64_t* from, int64_t last, const Sink& sink) const;

    RemoteFile file_;
    FetchSettings settings_;
    Messages* messages_;
    mutable std::atomic<uint64_t> received_{0};
    mutable std::atomic<uint64_t> requests_{0};
};
