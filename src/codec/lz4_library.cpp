#include "codec/lz4_library.h"

LibraryLoad load_lz4_library(Lz4Library* library) {
    LibraryLoader loader(TAR_LZ4_LIBRARY);
    TAR_LZ4_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}
