// Opening the archive to read: a local file or a URL.
#pragma once

#include <memory>
#include <string>

#include "common/messages.h"
#include "read/byte_source.h"
#include "read/fetch.h"
#include "read/resuming_source.h"

/// Opens the archive named `name` for reading: an http:// or https:// URL (any case) is
/// fetched with `settings`, following up to 5 redirects, and its body asks for the rest when
/// the connection breaks (see ResumingSource); "-" is standard input; anything else is a file. Ends
/// the run with a message when the source cannot be opened or the server's final answer is not a
/// success.
std::unique_ptr<ByteSource> open_archive_source(const std::string& name,
                                                const FetchSettings& settings, Messages& messages);

/// Opens the archive at the URL `name` as open_archive_source() does.
std::unique_ptr<ResumingSource> open_remote_archive(const std::string& name,
                                                    const FetchSettings& settings,
                                                    Messages& messages);
