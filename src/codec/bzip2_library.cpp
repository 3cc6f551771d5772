#include "codec/bzip2_library.h"

#include <cstdlib>

LibraryLoad load_bzip2_library(Bzip2Library* library) {
    LibraryLoader loader(TAR_BZIP2_LIBRARY);
    TAR_BZIP2_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}

Bzip2Memory::~Bzip2Memory() {
    for (const Piece& piece : kept_)
        std::free(piece.memory);
}

void Bzip2Memory::lend_to(bz_stream& stream) {
    stream.bzalloc = &Bzip2Memory::allocate;
    stream.bzfree = &Bzip2Memory::give_back;
    stream.opaque = this;
}

void* Bzip2Memory::allocate(void* pool, int count, int size) {
    if (count <= 0 || size <= 0) return nullptr;
    return static_cast<Bzip2Memory*>(pool)->take(static_cast<std::size_t>(count) *
                                                 static_cast<std::size_t>(size));
}

void Bzip2Memory::give_back(void* pool, void* memory) {
    if (memory != nullptr) static_cast<Bzip2Memory*>(pool)->put(memory);
}

// The smallest free piece that holds `size`; else a new piece, kept while there is room
// (a free piece too small for it makes room); else memory of its own.
void* Bzip2Memory::take(std::size_t size) {
    Piece* best = nullptr;
    Piece* small = nullptr;
    for (Piece& piece : kept_) {
        if (piece.lent) continue;
        if (piece.size >= size) {
            if (best == nullptr || piece.size < best->size) best = &piece;
        } else {
            small = &piece;
        }
    }
    if (best != nullptr) {
        best->lent = true;
        return best->memory;
    }
    void* memory = std::malloc(size);
    if (memory == nullptr) return nullptr;
    if (small != nullptr) {
        std::free(small->memory);
        *small = Piece{memory, size, true};
    } else if (kept_.size() < MOST_KEPT) {
        kept_.push_back(Piece{memory, size, true});  // within the capacity reserved
    }
    return memory;
}

void Bzip2Memory::put(void* memory) {
    for (Piece& piece : kept_) {
        if (piece.memory == memory) {
            piece.lent = false;
            return;
        }
    }
    std::free(memory);
}
