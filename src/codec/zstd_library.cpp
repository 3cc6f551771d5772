#include "codec/zstd_library.h"

LibraryLoad load_zstd_library(ZstdLibrary* library) {
    LibraryLoader loader(TAR_ZSTD_LIBRARY);
    TAR_ZSTD_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}
