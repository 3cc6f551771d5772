#include "codec/isal_library.h"

LibraryLoad load_isal_library(IsalLibrary* library) {
    LibraryLoader loader(TAR_ISAL_LIBRARY);
    TAR_ISAL_FUNCTIONS(TAR_LIBRARY_FIND)
    return loader.result();
}
