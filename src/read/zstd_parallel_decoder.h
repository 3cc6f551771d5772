// The zstd decoder that decodes the frames of a stream side by side.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of zstd frames one after another (as pzstd, zstd of joined files, and
/// --seekable write them) whose frames, found by their headers and block headers, are
/// decoded by `limits.threads` workers (at least 2) and given out in order. A frame that
/// gives more than a few MiB, or that fails alone, is decoded in order by the one-thread
/// decoder; from a frame whose end is not found (a cut, damage, another format) that decoder
/// reads the rest. Output, failures and what comes before them are make_zstd_decoder()'s.
/// It takes frames one after another itself: starts_member() is always false.
std::unique_ptr<Decoder> make_zstd_parallel_decoder(const DecoderLimits& limits);
