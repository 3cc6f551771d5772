// What the decoder fuzz targets share: one decoder fed the same bytes two ways, all at
// once into a large buffer, and in small pieces into small buffers, driven as the reader
// drives them (after a member's end, the bytes that follow decide whether another member
// starts). Both must deliver the same: a whole stream the same bytes and the same end; a
// stream cut short or damaged, where one delivered is a prefix of what the other
// delivered. No decoder may take or give more than it was offered, nor claim progress it
// did not make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "read/decoder.h"

/// Makes a new decoder of the format under test.
using DecoderMaker = std::function<std::unique_ptr<Decoder>()>;

/// Enough for what a small input can ask for, and far below the fuzzer's memory limit.
inline constexpr DecoderLimits FUZZ_DECODER_LIMITS{32u << 20};

/// Decodes `stream` (size bytes) both ways with decoders from `make`; `choice` picks the
/// piece and buffer sizes of the second way. A difference is a finding.
void check_decoder_deliveries(const DecoderMaker& make, unsigned choice, const uint8_t* stream,
                              size_t size);
