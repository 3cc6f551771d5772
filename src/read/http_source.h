// The program's own small HTTP/1.0 client: an archive fetched from a web server.
#pragma once

#include <cstddef>

/// Formats the GET request for `target` (beginning with '/') on `host` port `port` into
/// `buffer`. Returns the text's length without its NUL, or -1 when it does not fit in
/// `size` bytes (nothing past them is written).
int format_http_request(char* buffer, std::size_t size, const char* host, int port,
                        const char* target);
