// One HTTP or HTTPS request for an archive, and what its response said.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/messages.h"
#include "read/byte_source.h"
#include "read/url.h"

/// Seconds without progress after which a connection or a transfer is given up.
inline constexpr int DEFAULT_NETWORK_TIMEOUT = 60;

/// What a request needs besides its URL.
struct FetchSettings {
    std::string ca_file;  // a certificate bundle to trust (--cacert), or empty
    int timeout_seconds = DEFAULT_NETWORK_TIMEOUT;  // connect and stall limit (--timeout); 0: none
    int64_t range_from = -1;                        // ask for the body from this byte on, or -1
    int64_t range_to = -1;  // with range_from: the last byte asked for, or -1 for the rest
};

/// The body of a response. Besides its bytes it tells whether its transfer broke, so that
/// the rest can be asked for.
class ResponseBody : public ByteSource {
   public:
    /// Whether the last read ended (0 or -1) because the transfer broke before the body's end
    /// (a connection reset, fewer bytes than announced), with nothing reported yet.
    virtual bool broken() const { return false; }
    /// Writes the message a broken transfer kept back, when the rest will not be asked for.
    virtual void report_broken() {}
};

/// The response to one request, its header read.
struct FetchResult {
    int status = 0;             // the status code
    bool has_location = false;  // whether the header had a Location field
    std::string location;       // its value
    std::string etag;           // the ETag field, or empty
    std::string last_modified;  // the Last-Modified field, or empty
    int64_t range_start = -1;   // a 206 response: the first byte of Content-Range
    std::string content_range;  // the Content-Range field, or empty
    int64_t file_size = -1;     // the whole file's size (Content-Length of a 200, a 206's "/SIZE")
    bool accepts_ranges = false;         // the response said "Accept-Ranges: bytes"
    std::unique_ptr<ResponseBody> body;  // the body, unread
};

/// Requests `url` (http) with the program's own HTTP/1.0 client and reads the response
/// header. Returns a status of 0 (and no body) after a message when no response header comes.
FetchResult fetch_http(const Url& url, const FetchSettings& settings, Messages& messages);

/// Requests `url` (https) through the platform's TLS client and reads the response header.
/// Returns a status of 0 (and no body) after a message when no response header comes.
FetchResult fetch_https(const Url& url, const FetchSettings& settings, Messages& messages);

/// Requests `url` by its scheme; a status of 0 after a message when no response came (what
/// a thread beside the reader uses: the run goes on there).
FetchResult try_fetch_url(const Url& url, const FetchSettings& settings, Messages& messages);

/// Requests `url` by its scheme. Ends the run with a message when no response header comes.
FetchResult fetch_url(const Url& url, const FetchSettings& settings, Messages& messages);
