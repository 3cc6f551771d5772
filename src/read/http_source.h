// An archive fetched from a web server with HTTP/1.0.
#pragma once

#include <cstddef>
#include <memory>

#include "common/messages.h"
#include "read/byte_source.h"

/// Whether `name` is a URL this program fetches.
bool is_url(const char* name);

/// Formats the GET request for `path` on `host` into `buffer`. Returns the text's length
/// without its NUL, or -1 when it does not fit in `size` bytes (nothing past them is written).
int format_http_request(char* buffer, std::size_t size, const char* host, const char* path);

/// Connects to the URL's host, sends the request and reads the response header; returns
/// the body as a source. Ends the run with a message when that fails.
std::unique_ptr<ByteSource> open_http_source(const char* url, Messages& messages);
