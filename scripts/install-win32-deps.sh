#!/usr/bin/env bash
# Installs what the Windows build and its tests need on Debian 12: the mingw-w64 i686 cross
# compiler, zlib for it, and 32-bit wine (which needs the i386 architecture); then builds the
# codec libraries the Linux program loads (libbz2, liblzma, libzstd, liblz4, lzlib) from
# Debian's own source packages, at the versions Debian 12 ships, as static mingw-w64 libraries
# in one prefix that the win32 preset finds (TAR_WIN32_PREFIX, /opt/tar-win32 by default).
# Skips what is there already: a library whose stamp names the same version is not built
# again.
set -euo pipefail

packages=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 dpkg-dev make xz-utils)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -qq
    # With recommends: the set this was tested with.
    apt-get install -y -qq "${missing[@]}"
fi

# The source packages, pinned: the versions of Debian 12's binary packages liblzma5, libzstd1,
# libbz2-1.0, liblz4-1 and liblz1.
sources=(bzip2=1.0.8-5 xz-utils=5.4.1-1+deb12u2 libzstd=1.5.4+dfsg2-5+deb12u1 lz4=1.9.4-1
         lzlib=1.13-5)

prefix="${TAR_WIN32_PREFIX:-/opt/tar-win32}"
host=i686-w64-mingw32
export CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib"
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8

stamp_of() { echo "$prefix/stamps/$1"; }
todo=()
for s in "${sources[@]}"; do
    [ "$(cat "$(stamp_of "${s%%=*}")" 2>/dev/null)" = "$s" ] || todo+=("$s")
done
[ ${#todo[@]} -eq 0 ] && exit 0

# apt-get source needs a deb-src entry: the same archive and suites as the machine's own
# entries (Debian 12's deb822 file, or the one-line sources.list).
if ! apt-get source --print-uris -qq "${todo[0]}" >/dev/null 2>&1; then
    list=/etc/apt/sources.list.d/tar-win32-src
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$list.sources"
    else
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > "$list.list"
    fi
    apt-get update -qq
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$prefix/lib" "$prefix/include" "$prefix/stamps"

# Unpacks the source package `$1` (name=version) in $work, Debian's patches applied, and
# prints the directory. apt checks the files against the archive's signed index; the
# uploader's own signature needs keys this machine does not keep.
unpack() {
    (cd "$work" && apt-get source -qq --download-only "$1" >/dev/null 2>&1 &&
         dpkg-source --no-check -x -q ./"${1%%=*}"_*.dsc "src-${1%%=*}" >/dev/null 2>&1)
    echo "$work/src-${1%%=*}"
}

build_bzip2() {
    # bzlib.h declares its functions WINAPI on Windows, which the library and the program
    # then both see.
    make -C "$1" -j"$jobs" libbz2.a CC="$CC" AR="$AR" RANLIB="$RANLIB" \
        CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >/dev/null
    cp "$1/libbz2.a" "$prefix/lib/"
    cp "$1/bzlib.h" "$prefix/include/"
}

build_xz() {
    # liblzma only, with Windows' own threads (the multithreaded encoder).
    (cd "$1" && ./configure -q --host="$host" --prefix="$prefix" --disable-shared \
        --enable-static --enable-threads=vista --disable-xz --disable-xzdec --disable-lzmadec \
        --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
        CFLAGS="-O2" >/dev/null)
    make -C "$1/src/liblzma" -j"$jobs" >/dev/null
    make -C "$1/src/liblzma" install >/dev/null
}

build_zstd() {
    # With its worker threads (the encoder's nbWorkers), without the legacy formats.
    make -C "$1/lib" -j"$jobs" libzstd.a CC="$CC" AR="$AR" ZSTD_LEGACY_SUPPORT=0 \
        ZSTD_NO_ASM=1 CPPFLAGS="-DZSTD_MULTITHREAD" CFLAGS="-O2" >/dev/null
    cp "$1/lib/libzstd.a" "$prefix/lib/"
    cp "$1/lib/zstd.h" "$1/lib/zstd_errors.h" "$1/lib/zdict.h" "$prefix/include/"
}

build_lz4() {
    make -C "$1/lib" -j"$jobs" liblz4.a CC="$CC" AR="$AR" CFLAGS="-O2" >/dev/null
    cp "$1/lib/liblz4.a" "$prefix/lib/"
    cp "$1/lib/lz4.h" "$1/lib/lz4hc.h" "$1/lib/lz4frame.h" "$prefix/include/"
}

build_lzlib() {
    (cd "$1" && ./configure CC="$CC" AR="$AR" CFLAGS="-O2" >/dev/null)
    make -C "$1" -j"$jobs" liblz.a CC="$CC" AR="$AR" >/dev/null
    cp "$1/liblz.a" "$prefix/lib/"
    cp "$1/lzlib.h" "$prefix/include/"
}

for s in "${todo[@]}"; do
    name="${s%%=*}"
    echo "building $s for $host"
    dir="$(unpack "$s")"
    [ -d "$dir" ] || { echo "cannot fetch the source package $s" >&2; exit 1; }
    case "$name" in
        bzip2) build_bzip2 "$dir" ;;
        xz-utils) build_xz "$dir" ;;
        libzstd) build_zstd "$dir" ;;
        lz4) build_lz4 "$dir" ;;
        lzlib) build_lzlib "$dir" ;;
    esac
    echo "$s" > "$(stamp_of "$name")"
done
