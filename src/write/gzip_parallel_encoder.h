// The gzip encoder: blocks compressed in parallel, written in order as one gzip member.
#pragma once

#include <memory>

#include "write/encoder.h"
#include "write/seekable_frames.h"

/// A gzip encoder of `level` (1 to 9; others are brought into that range) using up to
/// `threads` threads. The input is cut into blocks of 128 KiB, each compressed with the
/// 32 KiB before it as its dictionary, so the bytes written are the same for every thread
/// count. A member has no name and no time stamp. With `members` (nullptr: one member), a
/// new member begins at an entry boundary once the one before holds members->cut_at_entry
/// bytes, and after members->most bytes wherever it is: independent members, as every gzip
/// reader reads them, one after the other.
std::unique_ptr<Encoder> make_gzip_encoder(int level, int threads, ByteSink& sink,
                                           const FrameLimits* members = nullptr);
