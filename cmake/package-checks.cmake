# Run by cpack for each generator, with the project's packaging variables set.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_TINYTAR_INSTALLS_AS_TAR)
    message(FATAL_ERROR
        "The Debian package installs the program as tinytar: configure with "
        "-DTAR_INSTALL_AS_TAR=OFF to build it (a package with /usr/bin/tar would "
        "collide with the system's tar).")
endif()
