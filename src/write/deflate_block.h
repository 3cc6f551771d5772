// One block of a gzip stream cut into blocks, as pigz cuts it: raw deflate data primed with
// the 32 KiB before the block, ending on a byte boundary, so that the blocks of a stream,
// compressed apart, put end to end make one deflate stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/zlib_library.h"
#if defined(TAR_WITH_ISAL)
#include "codec/isal_library.h"
#endif

/// Bytes of input in each block but the last.
inline constexpr std::size_t DEFLATE_BLOCK_SIZE = 128 * 1024;
/// The deflate window: the dictionary of a block is this much of the input before it.
inline constexpr std::size_t DEFLATE_WINDOW_SIZE = 32 * 1024;

/// A byte buffer that is never cleared: its pages are first touched by the thread that
/// fills it, when it fills it, rather than all of them by the one that makes the slots,
/// before the first block can be compressed.
class BlockBuffer {
   public:
    unsigned char* data() { return bytes_.get(); }
    const unsigned char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    /// At least `count` bytes; what the buffer held is kept up to its old size.
    void grow_to(std::size_t count);

   private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

/// A block and what becomes of it.
struct DeflateJob {
    DeflateJob() { input.grow_to(DEFLATE_WINDOW_SIZE + DEFLATE_BLOCK_SIZE); }

    /// The dictionary (dictionary_len bytes), then the block's own bytes (data_len bytes).
    BlockBuffer input;
    std::size_t dictionary_len = 0;
    std::size_t data_len = 0;
    bool last = false;  // the stream's last block: it ends the deflate stream

    BlockBuffer output;  // deflate data: output_len bytes of it
    std::size_t output_len = 0;
    uint32_t crc = 0;  // CRC-32 of the block's own bytes
    bool ok = false;   // compressed; false when zlib failed (memory ran out)
};

/// The CRC-32 of a block's bytes: ISA-L's where the build has it and it loads (several
/// times as fast as zlib's), else zlib's; the same value either way. Made before the
/// threads that call of() start.
class BlockCrc {
   public:
    /// `zlib`: loaded, and kept by the caller while this lives.
    explicit BlockCrc(const ZlibLibrary& zlib);
    uint32_t of(const unsigned char* bytes, std::size_t count) const;

   private:
    const ZlibLibrary& zlib_;
#if defined(TAR_WITH_ISAL)
    IsalLibrary isal_{};
    bool isal_loaded_ = false;
#endif
};

/// A raw deflate compressor kept from block to block.
class BlockDeflater {
   public:
    /// `zlib` and `crc`: kept by the caller while the deflater lives (zlib loaded);
    /// `level`: zlib's, 1 to 9.
    BlockDeflater(const ZlibLibrary& zlib, const BlockCrc& crc, int level);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    /// Compresses `job`'s bytes with its dictionary: a sync flush at the end, or the final
    /// block when job.last. Sets output, output_len, crc and ok.
    void compress(DeflateJob& job);

   private:
    const ZlibLibrary& zlib_;
    const BlockCrc& crc_;
    z_stream stream_{};
    bool ready_ = false;
};
