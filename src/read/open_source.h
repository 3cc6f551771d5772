// Opening the archive to read: a local file or a URL.
#pragma once

#include <memory>
#include <string>

#include "common/messages.h"
#include "read/byte_source.h"

/// Opens the archive named `name` for reading: a URL is fetched over HTTP, "-" is standard
/// input, anything else is a file. Ends the run with a message when the source cannot be opened.
std::unique_ptr<ByteSource> open_archive_source(const std::string& name, Messages& messages);
