# The Debian package, built with `cpack -G DEB` (or `cpack --preset release`).
set(TAR_PACKAGE_MAINTAINER "tinytar maintainers <tinytar@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME tinytar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast tar archiver with compression and HTTPS input")
# One paragraph, in lines of Debian's width.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "tinytar creates tar archives (ustar layout with GNU long names) from files"
    "and directory trees, and lists and extracts tar archives written by it and"
    "by other tar programs: directories, files, symbolic and hard links, FIFOs,"
    "pax headers and sparse files, with modes and times, never outside the"
    "extraction directory. It reads and writes gzip, bzip2, xz, lzma, zstd,"
    "lz4 and lzip compression and reads compress (.Z), each detected on"
    "input, gzip, xz and zstd in parallel on output, and reads an"
    "archive straight from a web server over HTTP or HTTPS as it arrives."
    "The program is installed as tinytar, beside the system's tar.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends field: dpkg-shlibdeps gives the libraries the program links (libc), and the
# libraries it loads by their names when first needed, which no tool sees linked, are listed
# here, each from the version that has every function the program calls:
# - libcurl4: 7.85, for CURLOPT_PROTOCOLS_STR (read when the first HTTPS URL is);
# - zlib1g: 1.2.2, for crc32_combine (deflateBound came in 1.2.0);
# - libisal2: 2.30, the floor of Debian's own shlibs (the decoder compiles in the layout of
#   its inflate_state);
# - libbz2-1.0: any, every function is bzip2 1.0's;
# - liblzma5: 5.2.2, for the current version of lzma_stream_encoder_mt (Debian's symbols);
# - libzstd1: 1.4.0, where ZSTD_compressStream2, the parameter setters and
#   ZSTD_dParam_getBounds became stable;
# - liblz4-1, liblz1: any that Debian ships, every function called is in each;
# - libacl1: any (--acls loads it when a run asks for ACLs; its functions are all 2.2's).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(tar_depends "libcurl4 (>= 7.85.0)")
if(TAR_HAS_ACL_HEADERS)
    list(APPEND tar_depends "libacl1")
endif()
if(TAR_LOAD_CODECS)
    list(APPEND tar_depends "zlib1g (>= 1:1.2.2)")
    if(TAR_USE_ISAL)
        list(APPEND tar_depends "libisal2 (>= 2.30.0)")
    endif()
    if(BZIP2_FOUND)
        list(APPEND tar_depends "libbz2-1.0")
    endif()
    if(LIBLZMA_FOUND)
        list(APPEND tar_depends "liblzma5 (>= 5.2.2)")
    endif()
    if(ZSTD_INCLUDE_DIR AND ZSTD_LIBRARY)
        list(APPEND tar_depends "libzstd1 (>= 1.4.0)")
    endif()
    if(LZ4_INCLUDE_DIR AND LZ4_LIBRARY)
        list(APPEND tar_depends "liblz4-1")
    endif()
    if(LZIP_INCLUDE_DIR AND LZIP_LIBRARY)
        list(APPEND tar_depends "liblz1")
    endif()
endif()
list(JOIN tar_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read at cpack time (cpack sees only CPACK_ variables): a package that installs /usr/bin/tar would take the place of
# Debian's own tar, which dpkg refuses.
set(CPACK_TINYTAR_INSTALLS_AS_TAR ${TAR_INSTALL_AS_TAR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-checks.cmake)

include(CPack)
