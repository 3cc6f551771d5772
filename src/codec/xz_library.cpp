#include "codec/xz_library.h"

LibraryLoad load_xz_library(XzLibrary* library) {
    LibraryLoader loader(TAR_XZ_LIBRARY);
    TAR_XZ_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}
