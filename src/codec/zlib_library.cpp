#include "codec/zlib_library.h"

LibraryLoad load_zlib_library(ZlibLibrary* library) {
    LibraryLoader loader(TAR_ZLIB_LIBRARY);
    TAR_ZLIB_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}
