// The zstd encoder, over libzstd's streaming API.
#pragma once

#include <memory>

#include "write/encoder.h"

/// A zstd encoder of `level` (1 to libzstd's highest, others brought into that range; -1:
/// 3) writing one frame with a content checksum. It always runs libzstd's workers (at
/// least one, up to `threads`), whose output is the same for every worker count; the
/// single-threaded mode of libzstd would give other bytes.
std::unique_ptr<Encoder> make_zstd_encoder(int level, int threads, ByteSink& sink);
