#include "codec/lzip_library.h"

LibraryLoad load_lzip_library(LzipLibrary* library) {
    LibraryLoader loader(TAR_LZIP_LIBRARY);
    TAR_LZIP_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}
