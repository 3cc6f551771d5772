// ISA-L as the decoder of the blocks of a piece whose window is known.
#pragma once

#if defined(TAR_WITH_ISAL)

#include "codec/isal_library.h"
#include "read/deflate_chunk.h"

/// Runs ISA-L's inflate over raw deflate blocks (see KnownBlocks). Holds no state of its
/// own: one object serves every thread.
class IsalKnownBlocks final : public KnownBlocks {
   public:
    explicit IsalKnownBlocks(const IsalLibrary& library) : library_(library) {}
    bool run(const DeflateInput& input, uint64_t bit, uint64_t bulk_end, uint64_t last_end,
             unsigned char* out, std::size_t history, std::size_t room,
             KnownBlocksEnd& end) const override;

   private:
    const IsalLibrary& library_;
};

#endif
