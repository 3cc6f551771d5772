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
    "extraction directory. It reads and writes gzip, bzip2, xz and zstd"
    "compression (detected on input, in parallel on output), and reads an"
    "archive straight from a web server over HTTP or HTTPS as it arrives."
    "The program is installed as tinytar, beside the system's tar.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends field from the libraries the program links (libc, zlib, and ISA-L when used),
# and libcurl, which the program loads by its name when it first reads an HTTPS URL (so no
# tool sees it linked): 7.85 or later, for CURLOPT_PROTOCOLS_STR.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read at cpack time (cpack sees only CPACK_ variables): a package that installs /usr/bin/tar would take the place of
# Debian's own tar, which dpkg refuses.
set(CPACK_TINYTAR_INSTALLS_AS_TAR ${TAR_INSTALL_AS_TAR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-checks.cmake)

include(CPack)
