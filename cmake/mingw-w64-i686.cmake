# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686,
# libz-mingw-w64-dev) and the static codec libraries that scripts/install-win32-deps.sh builds
# from Debian's sources into TAR_WIN32_PREFIX (/opt/tar-win32 unless the environment names
# another). Tests run the program under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLET i686-w64-mingw32)
# The POSIX thread model (winpthreads, linked statically): std::thread and std::mutex, which
# the win32 model of this compiler version lacks.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

if(DEFINED ENV{TAR_WIN32_PREFIX})
    set(TAR_WIN32_PREFIX "$ENV{TAR_WIN32_PREFIX}" CACHE PATH "The Windows codec libraries")
else()
    set(TAR_WIN32_PREFIX /opt/tar-win32 CACHE PATH "The Windows codec libraries")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${TAR_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libz.a, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
