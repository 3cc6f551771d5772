// ISA-L, loaded when a gzip or zlib stream is first decoded (where the build inflates with it).
#pragma once

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "codec/library_loader.h"

// The functions of ISA-L that the program calls.
#define TAR_ISAL_FUNCTIONS(F) \
    F(isal_inflate_init)      \
    F(isal_inflate_reset)     \
    F(isal_inflate)           \
    F(isal_inflate_set_dict)  \
    F(crc32_gzip_refl)

/// The functions of a loaded ISA-L, under their own names.
struct IsalLibrary {
    TAR_ISAL_FUNCTIONS(TAR_LIBRARY_POINTER)
};

/// Loads ISA-L into `library`; where that fails, some pointers stay null.
LibraryLoad load_isal_library(IsalLibrary* library);
