// libbz2, loaded when a bzip2 stream is first decoded or encoded.
#pragma once

// On Windows bzlib.h brings in the system's header and declares the functions WINAPI, as
// the static library of the Windows build is compiled.
#include <bzlib.h>

#include <cstddef>
#include <vector>

#include "codec/library_loader.h"

// The functions of libbz2 that the program calls.
#define TAR_BZIP2_FUNCTIONS(F) \
    F(BZ2_bzDecompressInit)    \
    F(BZ2_bzDecompress)        \
    F(BZ2_bzDecompressEnd)     \
    F(BZ2_bzCompressInit)      \
    F(BZ2_bzCompress)          \
    F(BZ2_bzCompressEnd)       \
    F(BZ2_bzBuffToBuffCompress)

/// The functions of a loaded libbz2, under their own names.
struct Bzip2Library {
    TAR_BZIP2_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads libbz2 into `library`; where that fails, some pointers stay null.
LibraryLoad load_bzip2_library(Bzip2Library* library);

/// The memory of libbz2's streams, one after another in one thread: the few large tables a
/// stream takes (at level 9, 3.6 MB to decode a block, 7.6 MB to compress one) are kept
/// when it ends and given to the next, so that a stream per block does not map and fault in
/// fresh pages each time. At most MOST_KEPT pieces are kept; the rest come and go as usual.
/// One thread's: neither the pool nor its streams are shared.
class Bzip2Memory {
   public:
    static constexpr std::size_t MOST_KEPT = 8;
    Bzip2Memory() { kept_.reserve(MOST_KEPT); }
    ~Bzip2Memory();
    Bzip2Memory(const Bzip2Memory&) = delete;
    Bzip2Memory& operator=(const Bzip2Memory&) = delete;

    /// Makes `stream` take its memory from here (before its Init call).
    void lend_to(bz_stream& stream);

   private:
    struct Piece {
        void* memory;
        std::size_t size;
        bool lent;
    };
    static void* allocate(void* pool, int count, int size);
    static void give_back(void* pool, void* memory);
    void* take(std::size_t size);
    void put(void* memory);

    std::vector<Piece> kept_;  // at most MOST_KEPT, reserved up front
};
