// The zstd decoder, over libzstd's streaming API.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of zstd frames, one after another; skippable frames are skipped (each counts
/// as a member that gives no bytes). A frame's end is reported once its content checksum,
/// when it has one, is verified. A frame whose window is larger than `limits.memory_bytes`
/// (rounded down to a power of two, at least 1 KiB) fails naming the limit; other failures
/// read "zstd: <libzstd's text>\n".
std::unique_ptr<Decoder> make_zstd_decoder(const DecoderLimits& limits);
