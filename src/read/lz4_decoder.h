// The lz4 decoder, over liblz4's frame format.
#pragma once

#include <memory>

#include "read/decoder.h"

/// A decoder of lz4 frames, one after another (skippable frames are skipped). A frame's end
/// is reported once its content checksum, when it has one, is verified; failures read
/// "lz4: <liblz4's text>\n".
std::unique_ptr<Decoder> make_lz4_decoder();
