// Opening the archive to read: a local file or a URL.
#pragma once

#include <memory>
#include <string>

#include "common/messages.h"
#include "read/byte_source.h"

/// Opens the archive named `name` for reading: an http:// or https:// URL (any case) is
/// fetched, following up to 5 redirects, with `ca_file` (when not empty) as the certificate
/// bundle of HTTPS; "-" is standard input; anything else is a file. Ends the run with a
/// message when the source cannot be opened or the server's final answer is not a success.
std::unique_ptr<ByteSource> open_archive_source(const std::string& name, const std::string& ca_file,
                                                Messages& messages);
