#include "read/isal_known_blocks.h"

#if defined(TAR_WITH_ISAL)

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace {

// Bytes given at a time past the bulk: fewer than any dynamic block's header takes, so that
// ISA-L is found waiting at the header rather than past it.
constexpr std::size_t STEP = 16;

}  // namespace

bool IsalKnownBlocks::run(const DeflateInput& input, uint64_t bit, uint64_t bulk_end,
                          uint64_t last_end, unsigned char* out, std::size_t history,
                          std::size_t room, KnownBlocksEnd& end) const {
    const uint64_t input_end = input.first_byte + input.size;
    last_end = std::min(last_end, input_end);
    bulk_end = std::min(bulk_end, last_end);
    if (bit / 8 < input.first_byte || bit / 8 >= bulk_end) return false;
    if (room > std::numeric_limits<uint32_t>::max()) room = std::numeric_limits<uint32_t>::max();
    const auto state = std::unique_ptr<inflate_state>(new (std::nothrow) inflate_state);
    if (!state) return false;
    library_.isal_inflate_init(state.get());
    state->crc_flag = ISAL_DEFLATE;
    if (history > 0 && library_.isal_inflate_set_dict(state.get(), out - history,
                                                      static_cast<uint32_t>(history)) != COMP_OK) {
        return false;
    }
    std::size_t at = static_cast<std::size_t>(bit / 8 - input.first_byte);
    const int skip = static_cast<int>(bit % 8);
    if (skip != 0) {
        state->read_in = static_cast<uint64_t>(input.data[at] >> skip);
        state->read_in_length = 8 - skip;
        ++at;
    }
    state->next_out = out;
    state->avail_out = static_cast<uint32_t>(room);
    std::size_t given = static_cast<std::size_t>(bulk_end - input.first_byte);
    const auto limit = static_cast<std::size_t>(last_end - input.first_byte);
    state->next_in = const_cast<unsigned char*>(input.data + at);
    state->avail_in = static_cast<uint32_t>(given - at);
    // Each pass gives ISA-L more input, or ends the loop.
    for (;;) {
        if (library_.isal_inflate(state.get()) != ISAL_DECOMP_OK) return false;
        if (state->avail_out == 0) return false;
        const bool done =
            state->block_state == ISAL_BLOCK_INPUT_DONE || state->block_state == ISAL_BLOCK_FINISH;
        const bool waiting = state->avail_in == 0 && (state->block_state == ISAL_BLOCK_HDR ||
                                                      state->block_state == ISAL_BLOCK_NEW_HDR);
        if (done || waiting) {
            // At a header ISA-L keeps the bytes it could not decode yet aside, and the bits
            // before them as they were at the header's start.
            const std::size_t aside = waiting ? static_cast<std::size_t>(state->tmp_in_size) : 0;
            const std::size_t taken = given - state->avail_in - aside;
            end.bit = (input.first_byte + taken) * 8 - static_cast<uint64_t>(state->read_in_length);
            end.produced = room - state->avail_out;
            end.member_end = done;
            return true;
        }
        if (given >= limit) return false;
        const std::size_t step = std::min(STEP, limit - given);
        state->next_in = const_cast<unsigned char*>(input.data + given);
        state->avail_in = static_cast<uint32_t>(step);
        given += step;
    }
}

#endif
