# The codecs of compressed archives: decoders of bzip2, xz and zstd input, encoders of gzip
# (blocks in parallel), bzip2, xz and zstd output, and the tables that choose among them.
# Adds them to the program's library `tarcore`. Formats whose library is not installed are left
# out (TAR_WITH_BZIP2, TAR_WITH_XZ, TAR_WITH_ZSTD say which are in); their make_decoder()
# and make_encoder() give nullptr. zlib is always needed: the gzip encoder deflates with it,
# also where ISA-L inflates (ISA-L's deflate makes output some 17% larger than zlib's at
# the default level).
#
# Include after `tarcore` is defined and the inflater chosen (TAR_USE_ISAL).

include(CheckCXXSourceCompiles)

find_package(ZLIB REQUIRED)
find_package(BZip2)
find_package(LibLZMA)
find_path(ZSTD_INCLUDE_DIR zstd.h)
find_library(ZSTD_LIBRARY zstd)

# std::thread, std::mutex and std::condition_variable: missing in the win32 thread model of
# mingw-w64, where every encoder then runs in the calling thread.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads)
set(CMAKE_REQUIRED_LIBRARIES Threads::Threads)
check_cxx_source_compiles([[
#include <condition_variable>
#include <mutex>
#include <thread>
int main() {
    std::mutex m;
    std::condition_variable c;
    std::thread t([&] { std::lock_guard<std::mutex> lock(m); c.notify_one(); });
    t.join();
    return 0;
}]] TAR_HAVE_THREADS)
unset(CMAKE_REQUIRED_LIBRARIES)

target_sources(tarcore PRIVATE
    src/common/compression.cpp
    src/common/size_text.cpp
    src/read/decoder_factory.cpp
    src/write/deflate_block.cpp
    src/write/deflate_pool.cpp
    src/write/gzip_parallel_encoder.cpp
    src/write/encoder_factory.cpp
)
target_link_libraries(tarcore PUBLIC ZLIB::ZLIB)
if(TAR_HAVE_THREADS)
    target_compile_definitions(tarcore PUBLIC TAR_HAVE_THREADS)
    target_link_libraries(tarcore PUBLIC Threads::Threads)
endif()

set(TAR_CODECS gzip)
if(BZIP2_FOUND)
    target_sources(tarcore PRIVATE src/read/bzip2_decoder.cpp src/write/bzip2_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_BZIP2)
    target_link_libraries(tarcore PUBLIC BZip2::BZip2)
    list(APPEND TAR_CODECS bzip2)
endif()
if(LIBLZMA_FOUND)
    target_sources(tarcore PRIVATE src/read/xz_decoder.cpp src/write/xz_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_XZ)
    target_link_libraries(tarcore PUBLIC LibLZMA::LibLZMA)
    list(APPEND TAR_CODECS xz)
endif()
if(ZSTD_INCLUDE_DIR AND ZSTD_LIBRARY)
    target_sources(tarcore PRIVATE src/read/zstd_decoder.cpp src/write/zstd_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_ZSTD)
    target_include_directories(tarcore PUBLIC ${ZSTD_INCLUDE_DIR})
    target_link_libraries(tarcore PUBLIC ${ZSTD_LIBRARY})
    list(APPEND TAR_CODECS zstd)
endif()
list(JOIN TAR_CODECS ", " tar_codecs_text)
if(TAR_HAVE_THREADS)
    message(STATUS "Compression formats: ${tar_codecs_text}; encoders use threads")
else()
    message(STATUS "Compression formats: ${tar_codecs_text}; encoders run in the calling thread")
endif()

# The encoders' speed and ratio on a file (see bench/codecs.sh); built only when asked for.
if(NOT CMAKE_CROSSCOMPILING)
    add_executable(codec_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/codec_bench.cpp)
    target_link_libraries(codec_bench PRIVATE tarcore)
endif()
