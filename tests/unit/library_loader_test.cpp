#include "codec/library_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/zlib_library.h"
#include "common/messages.h"

#if defined(TAR_WITH_ISAL)
#include "codec/isal_library.h"
#endif
#if defined(TAR_WITH_BZIP2)
#include "codec/bzip2_library.h"
#endif
#if defined(TAR_WITH_XZ)
#include "codec/xz_library.h"
#endif
#if defined(TAR_WITH_ZSTD)
#include "codec/zstd_library.h"
#endif

namespace {

// Each library of the build loads by its configured name with every function listed: a
// misspelt name or a function the installed library lacks fails here, not in a user's run.
TEST(CodecLibraries, EachLoadsWithEveryFunction) {
    ZlibLibrary zlib;
    EXPECT_TRUE(load_zlib_library(&zlib).loaded);
    EXPECT_NE(zlib.crc32_combine, nullptr);
#if defined(TAR_WITH_ISAL)
    IsalLibrary isal;
    EXPECT_TRUE(load_isal_library(&isal).loaded);
#endif
#if defined(TAR_WITH_BZIP2)
    Bzip2Library bzip2;
    EXPECT_TRUE(load_bzip2_library(&bzip2).loaded);
#endif
#if defined(TAR_WITH_XZ)
    XzLibrary xz;
    EXPECT_TRUE(load_xz_library(&xz).loaded);
#endif
#if defined(TAR_WITH_ZSTD)
    ZstdLibrary zstd;
    EXPECT_TRUE(load_zstd_library(&zstd).loaded);
#endif
}

#if !defined(TAR_CODECS_LINKED)

void collect(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
}

// The message report_library_failure() writes for `load`.
std::string failure_text(const LibraryLoad& load, const char* format) {
    std::string said;
    Messages messages(collect, &said);
    report_library_failure(load, format, messages);
    return said;
}

TEST(LibraryLoader, LibraryThatCannotBeLoaded) {
    LibraryLoader loader("libtar-test-absent.so.0");
    int (*function)() = nullptr;
    loader.find(function, "tar_test_function", nullptr);
    const LibraryLoad load = loader.result();
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.missing, nullptr);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(failure_text(load, "xz"), "xz: libtar-test-absent.so.0 cannot be loaded\n");
}

TEST(LibraryLoader, LibraryWithoutAFunction) {
    ZlibLibrary zlib;
    const char* name = load_zlib_library(&zlib).library;
    LibraryLoader loader(name);
    const char* (*version)() = nullptr;
    int (*absent)() = nullptr;
    int (*also_absent)() = nullptr;
    loader.find(absent, "tar_test_absent", nullptr);
    loader.find(version, "zlibVersion", nullptr);
    loader.find(also_absent, "tar_test_also_absent", nullptr);
    const LibraryLoad load = loader.result();
    EXPECT_FALSE(load.loaded);
    ASSERT_NE(version, nullptr);  // what the library has is still found
    EXPECT_EQ(version()[0], '1');
    EXPECT_EQ(absent, nullptr);
    // The first function missing is the one named.
    EXPECT_STREQ(load.missing, "tar_test_absent");
    EXPECT_EQ(failure_text(load, "gzip"),
              "gzip: " + std::string(name) + " has no function tar_test_absent\n");
}

#endif

}  // namespace
