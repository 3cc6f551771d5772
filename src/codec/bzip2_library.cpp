#include "codec/bzip2_library.h"

LibraryLoad load_bzip2_library(Bzip2Library* library) {
    LibraryLoader loader(TAR_BZIP2_LIBRARY);
    TAR_BZIP2_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}
