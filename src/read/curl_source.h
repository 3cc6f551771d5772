// HTTPS through libcurl: the response body streamed as it arrives, through one bounded
// buffer, with the transfer driven from read() (no thread, no temporary file).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/messages.h"
#include "read/byte_source.h"
#include "read/fetch.h"
#include "read/http_response.h"

struct CurlApi;

/// One HTTPS GET through libcurl's multi interface, libcurl loaded when it starts. When the buffer
/// between curl and the reader is full, the transfer is paused until the reader has taken bytes
/// out.
class CurlSource : public ResponseBody {
   public:
    /// `host` names the server in the messages of time-outs.
    CurlSource(std::string host, Messages& messages);
    ~CurlSource() override;
    CurlSource(const CurlSource&) = delete;
    CurlSource& operator=(const CurlSource&) = delete;

    /// A user and password to send (before start()).
    void set_credentials(const std::string& user, const std::string& password) {
        has_user_ = true;
        user_ = user;
        password_ = password;
    }

    /// Starts the request for `url` and waits for the response header. Returns true with
    /// status() set, or false after writing a message (no response came).
    bool start(const std::string& url, const FetchSettings& settings);

    /// The final response's status code, once start() has succeeded.
    int status() const { return status_; }
    /// Whether the response had a Location field; its value, and whether it was too long.
    bool has_location() const { return has_location_; }
    const std::string& location() const { return location_; }
    bool location_overflow() const { return location_overflow_; }
    /// The response's ETag, Last-Modified and (206) the first byte of its Content-Range.
    const std::string& etag() const { return etag_; }
    const std::string& last_modified() const { return last_modified_; }
    int64_t range_start() const { return range_start_; }
    /// The whole file's size of a 206 response's Content-Range, or -1.
    int64_t range_total() const { return range_total_; }
    /// Whether the response said "Accept-Ranges: bytes".
    bool accepts_ranges() const { return accepts_ranges_; }
    /// The response's Content-Range field, or empty.
    const std::string& content_range() const { return content_range_; }

    /// Body bytes; 0 at the end of the body, also one cut short (the reader then sees a cut
    /// archive); -1 after a message when the transfer failed otherwise.
    long read(void* buffer, std::size_t count) override;
    uint64_t origin_bytes() const override { return received_; }
    int64_t origin_size() const override { return size_; }
    bool broken() const override;
    void report_broken() override;
    void use_messages(Messages& messages) override { messages_ = &messages; }

   private:
    /// Keeps the value of the header line `data` in `out` when its field is `name:`.
    static void keep_field(const char* data, std::size_t count, const char* name, std::string* out);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
    std::size_t take_body(const char* data, std::size_t count);
    void take_header_line(const char* data, std::size_t count);
    bool configure(const std::string& url, const FetchSettings& settings);
    bool perform();
    bool wait();
    void resume_if_room();
    long serve_held(void* buffer, std::size_t count);
    long end_result();
    std::size_t held() const { return end_ - begin_; }

    Messages* messages_;
    std::unique_ptr<CurlApi> api_;  // the functions of libcurl, loaded by start()
    bool global_ready_ = false;
    void* easy_ = nullptr;            // CURL*
    void* multi_ = nullptr;           // CURLM*
    bool added_ = false;              // easy_ is in multi_
    std::unique_ptr<char[]> error_;   // curl's error text of CURL_ERROR_SIZE bytes
    std::unique_ptr<char[]> buffer_;  // body bytes begin_ to end_-1 not yet read
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    char* dest_ = nullptr;  // the reader's buffer while read() drives the transfer
    std::size_t dest_room_ = 0;
    std::size_t dest_got_ = 0;
    bool paused_ = false;       // the body callback paused the transfer
    bool header_done_ = false;  // the final response header has been received
    bool ended_ = false;        // the transfer has ended; result_ says how
    int result_ = 0;            // CURLcode
    bool failure_reported_ = false;
    int status_ = 0;
    bool has_location_ = false;
    bool location_overflow_ = false;
    std::string location_;
    std::string etag_;
    std::string last_modified_;
    int64_t range_start_ = -1;
    int64_t range_total_ = -1;
    bool accepts_ranges_ = false;
    std::string content_range_;
    std::string host_;
    bool has_user_ = false;
    std::string user_;
    std::string password_;
    uint64_t received_ = 0;
    int64_t size_ = -1;
    std::chrono::seconds stall_limit_{0};  // --timeout: the longest wait for a byte; 0: none
    std::chrono::steady_clock::time_point last_progress_;  // the last byte, or the wait's start
};
