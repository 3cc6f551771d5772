// The seekable zstd encoder: independent frames, then the seek table that lists them.
#pragma once

#include <memory>

#include "write/encoder.h"
#include "write/seekable_frames.h"

/// A zstd encoder of `level` (as make_zstd_encoder() takes it) writing the Zstandard Seekable
/// Format: the archive in independent frames, each with its content checksum, that end at an
/// entry boundary once they hold frames.cut_at_entry bytes, or after frames.most bytes
/// wherever they are; then one skippable frame (magic 0x184D2A5E) with the seek table: per
/// frame its compressed and decompressed size and the checksum, and the footer (the number
/// of frames, a descriptor with the checksum flag, the magic 0x8F92EAB1). Up to `threads`
/// threads compress frames side by side, each in libzstd's single-threaded mode, so the bytes
/// are the same for every thread count.
std::unique_ptr<Encoder> make_zstd_seekable_encoder(int level, int threads,
                                                    const FrameLimits& frames, ByteSink& sink);
