// One HTTP or HTTPS request for an archive, and what its response said.
#pragma once

#include <memory>
#include <string>

#include "common/messages.h"
#include "read/byte_source.h"
#include "read/url.h"

/// What an HTTPS request needs besides its URL.
struct FetchSettings {
    std::string ca_file;  // a certificate bundle to trust (--cacert), or empty
};

/// The response to one request, its header read.
struct FetchResult {
    int status = 0;                    // the status code
    bool has_location = false;         // whether the header had a Location field
    std::string location;              // its value
    std::unique_ptr<ByteSource> body;  // the body, unread
};

/// Requests `url` (http) with the program's own HTTP/1.0 client and reads the response
/// header. Ends the run with a message when no response header comes.
FetchResult fetch_http(const Url& url, Messages& messages);

/// Requests `url` (https) through the platform's TLS client and reads the response header.
/// Ends the run with a message when no response header comes.
FetchResult fetch_https(const Url& url, const FetchSettings& settings, Messages& messages);
