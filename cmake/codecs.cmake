# The codecs of compressed archives: decoders of bzip2, xz, lzma, zstd, lz4, lzip and .Z
# input, encoders of gzip (blocks in parallel), bzip2, xz, lzma, zstd, lz4 and lzip output,
# and the tables that choose among them.
# Adds them to the program's library `tarcore`. Formats whose library is not installed are left
# out (TAR_WITH_BZIP2, TAR_WITH_XZ, TAR_WITH_ZSTD, TAR_WITH_LZ4, TAR_WITH_LZIP say which
# are in; lzma-alone comes with xz's liblzma, .Z with no library); their make_decoder()
# and make_encoder() give nullptr. zlib is always needed: the gzip encoder deflates with it,
# also where ISA-L inflates (ISA-L's deflate makes output some 17% larger than zlib's at
# the default level).
#
# The codec libraries are loaded when a stream of their format starts (src/codec), not linked:
# a run maps only the libraries it uses, which keeps its memory and start time down. Where the
# platform has no dynamic loading for them (Windows, zlib linked statically) they are linked
# and the same tables of functions are filled with the functions' own addresses.
# TAR_CODEC_LIBRARIES lists the libraries, for the tests and tools that call them themselves.
#
# Include after `tarcore` is defined and the inflater chosen (TAR_USE_ISAL).

find_package(ZLIB REQUIRED)
find_package(BZip2)
find_package(LibLZMA)
find_path(ZSTD_INCLUDE_DIR zstd.h)
find_library(ZSTD_LIBRARY zstd)
find_path(LZ4_INCLUDE_DIR lz4frame.h)
find_library(LZ4_LIBRARY lz4)
find_path(LZIP_INCLUDE_DIR lzlib.h)
find_library(LZIP_LIBRARY lz)

# Threads: the read-ahead, extraction and compression pools use std::thread (the Windows
# cross build takes the posix thread model of mingw-w64, which has it).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

if(WIN32)
    set(tar_load_codecs_default OFF)
else()
    set(tar_load_codecs_default ON)
endif()
option(TAR_LOAD_CODECS "Load the codec libraries when first needed instead of linking them"
       ${tar_load_codecs_default})

# The file names the libraries are loaded by: each one's soname, which names its ABI, so that
# the library found at run time is one the program was compiled for. The defaults are those of
# Debian 12's packages; a system that names an ABI otherwise sets the variable.
# - zlib: ABI 1 since zlib 1.0 (zlib1g).
set(TAR_ZLIB_SONAME "libz.so.1" CACHE STRING "File name zlib is loaded by")
# - ISA-L: ABI 2 (libisal2); the decoder compiles in the layout of its struct inflate_state.
set(TAR_ISAL_SONAME "libisal.so.2" CACHE STRING "File name ISA-L is loaded by")
# - libbz2: the soname of bzip2 1.0's shared library as its own makefile builds it, and as
#   Debian ships it (libbz2-1.0); some systems name the same ABI libbz2.so.1.
set(TAR_BZIP2_SONAME "libbz2.so.1.0" CACHE STRING "File name libbz2 is loaded by")
# - liblzma: ABI 5 since xz 5.0 (liblzma5).
set(TAR_XZ_SONAME "liblzma.so.5" CACHE STRING "File name liblzma is loaded by")
# - libzstd: ABI 1 since zstd 1.0 (libzstd1).
set(TAR_ZSTD_SONAME "libzstd.so.1" CACHE STRING "File name libzstd is loaded by")
# - liblz4: ABI 1 (liblz4-1).
set(TAR_LZ4_SONAME "liblz4.so.1" CACHE STRING "File name liblz4 is loaded by")
# - lzlib: ABI 1 (liblz1).
set(TAR_LZIP_SONAME "liblz.so.1" CACHE STRING "File name lzlib is loaded by")

# Adds the library `library` (a file or an imported target, headers in `include_dirs`) to
# tarcore and to TAR_CODEC_LIBRARIES: loaded by `soname`, its file name passed to the code as
# the definition `definition`; linked where the codecs are not loaded.
set(TAR_CODEC_LIBRARIES)
function(tar_codec_library library include_dirs definition soname)
    target_include_directories(tarcore PUBLIC ${include_dirs})
    target_compile_definitions(tarcore PRIVATE ${definition}="${soname}")
    if(NOT TAR_LOAD_CODECS)
        target_link_libraries(tarcore PUBLIC ${library})
    else()
        # No file of that name beside the library found: the system names the ABI otherwise.
        set(file "${library}")
        if(TARGET ${library})
            get_target_property(file ${library} LOCATION)
        endif()
        get_filename_component(folder "${file}" DIRECTORY)
        if(NOT EXISTS "${folder}/${soname}")
            message(WARNING "${soname} is not beside ${file}: the program will not find it "
                            "(set the file name with -D...SONAME=)")
        endif()
    endif()
    set(TAR_CODEC_LIBRARIES ${TAR_CODEC_LIBRARIES} ${library} PARENT_SCOPE)
endfunction()

target_sources(tarcore PRIVATE
    src/codec/library_loader.cpp
    src/codec/zlib_library.cpp
    src/common/compression.cpp
    src/common/size_text.cpp
    src/read/compress_decoder.cpp
    src/read/decoder_factory.cpp
    src/write/deflate_block.cpp
    src/write/deflate_pool.cpp
    src/write/gzip_parallel_encoder.cpp
    src/write/encoder_factory.cpp
)
if(NOT TAR_LOAD_CODECS)
    target_compile_definitions(tarcore PUBLIC TAR_CODECS_LINKED)
endif()
tar_codec_library(ZLIB::ZLIB "${ZLIB_INCLUDE_DIRS}" TAR_ZLIB_LIBRARY ${TAR_ZLIB_SONAME})
if(TAR_USE_ISAL)
    target_sources(tarcore PRIVATE src/codec/isal_library.cpp)
    tar_codec_library(${ISAL_LIBRARY} "${ISAL_INCLUDE_DIR}" TAR_ISAL_LIBRARY ${TAR_ISAL_SONAME})
endif()
target_link_libraries(tarcore PUBLIC Threads::Threads)

set(TAR_CODECS gzip)
if(BZIP2_FOUND)
    target_sources(tarcore PRIVATE src/codec/bzip2_library.cpp src/read/bzip2_decoder.cpp
                                   src/read/bzip2_block_scan.cpp src/read/bzip2_parallel_decoder.cpp
                                   src/write/bzip2_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_BZIP2)
    tar_codec_library(BZip2::BZip2 "${BZIP2_INCLUDE_DIRS}" TAR_BZIP2_LIBRARY
                      ${TAR_BZIP2_SONAME})
    list(APPEND TAR_CODECS bzip2)
endif()
if(LIBLZMA_FOUND)
    target_sources(tarcore PRIVATE src/codec/xz_library.cpp src/read/xz_decoder.cpp
                                   src/write/xz_encoder.cpp src/read/lzma_decoder.cpp
                                   src/write/lzma_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_XZ)
    tar_codec_library(LibLZMA::LibLZMA "${LIBLZMA_INCLUDE_DIRS}" TAR_XZ_LIBRARY ${TAR_XZ_SONAME})
    if(WIN32)
        # The static liblzma of the Windows build: its header declares DLL imports otherwise.
        target_compile_definitions(tarcore PUBLIC LZMA_API_STATIC)
    endif()
    list(APPEND TAR_CODECS xz lzma)
endif()
if(ZSTD_INCLUDE_DIR AND ZSTD_LIBRARY)
    target_sources(tarcore PRIVATE src/codec/zstd_library.cpp src/read/zstd_decoder.cpp
                                   src/read/zstd_frames.cpp src/read/zstd_parallel_decoder.cpp
                                   src/write/zstd_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_ZSTD)
    tar_codec_library(${ZSTD_LIBRARY} "${ZSTD_INCLUDE_DIR}" TAR_ZSTD_LIBRARY ${TAR_ZSTD_SONAME})
    list(APPEND TAR_CODECS zstd)
    # Seekable zstd: independent frames compressed in parallel, and their seek table.
    target_sources(tarcore PRIVATE src/write/zstd_seekable_encoder.cpp)
endif()
if(LZ4_INCLUDE_DIR AND LZ4_LIBRARY)
    target_sources(tarcore PRIVATE src/codec/lz4_library.cpp src/read/lz4_decoder.cpp
                                   src/write/lz4_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_LZ4)
    tar_codec_library(${LZ4_LIBRARY} "${LZ4_INCLUDE_DIR}" TAR_LZ4_LIBRARY ${TAR_LZ4_SONAME})
    list(APPEND TAR_CODECS lz4)
endif()
if(LZIP_INCLUDE_DIR AND LZIP_LIBRARY)
    target_sources(tarcore PRIVATE src/codec/lzip_library.cpp src/read/lzip_decoder.cpp
                                   src/write/lzip_encoder.cpp)
    target_compile_definitions(tarcore PUBLIC TAR_WITH_LZIP)
    tar_codec_library(${LZIP_LIBRARY} "${LZIP_INCLUDE_DIR}" TAR_LZIP_LIBRARY ${TAR_LZIP_SONAME})
    list(APPEND TAR_CODECS lzip)
endif()
list(APPEND TAR_CODECS "compress (read)")
list(JOIN TAR_CODECS ", " tar_codecs_text)
message(STATUS "Compression formats: ${tar_codecs_text}")
if(TAR_LOAD_CODECS)
    message(STATUS "Codec libraries: loaded when first needed")
else()
    message(STATUS "Codec libraries: linked")
endif()

# The encoders' speed and ratio on a file (see bench/codecs.sh); built only when asked for.
if(NOT CMAKE_CROSSCOMPILING)
    add_executable(codec_bench EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/codec_bench.cpp)
    target_link_libraries(codec_bench PRIVATE tarcore ZLIB::ZLIB)
endif()
