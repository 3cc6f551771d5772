#!/usr/bin/env bash
# Fetches a corpus of real archives that nobody here wrote into DIR (default
# build/real-archives, which git ignores), for tests/realworld/compare_extraction.py and
# tests/e2e/test_real_archives.py:
#   debian/  upstream source tarballs out of Debian's *-source packages (.tar.xz, .tar.gz,
#            .tar.bz2 as shipped), each with a plain .tar copy beside it
#   npm/     package tarballs from the npm registry (.tgz), each with a plain .tar copy
#   git/     a `git archive` of this repository (it starts with a pax_global_header)
#   made/    archives of a small tree made here by Python's tarfile, bsdtar and GNU tar, a
#            git archive of a tiny repository, and a GNU tar copy of /etc
# What is there already is kept; every download and every archiver run has a time limit.
# A source that fails is reported and left out; the exit status is then 1.
#
# Usage: scripts/fetch-real-archives.sh [DIR]
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$repo/build/real-archives}
mkdir -p "$dir"/debian "$dir"/npm "$dir"/git "$dir"/made || exit 1
dir=$(cd "$dir" && pwd)
sources="$dir/SOURCES.txt"
failed=0

# Sizes when chosen (compressed / plain): 20 MB / 252 MB, 5.8 / 90, 5.0 / 38, 7.9 / 74,
# 0.9 / 6, 0.03 / 0.15, 0.01 / 0.04.
debian_packages=(glibc-source newlib-source xorg-server-source openvswitch-source
                 dahdi-source v4l2loopback-source bbswitch-source)
# Packages with bin/ scripts (npm itself is left out: it bundles a tar implementation).
npm_packages=(typescript semver which esbuild uglify-js)

note() { printf '%s\n' "$*"; }
fail() { printf 'fetch-real-archives: %s\n' "$*" >&2; failed=1; }

# plain_copy COMPRESSED OUT: OUT is COMPRESSED decompressed, written whole or not at all.
plain_copy() {
    local decompress
    case $1 in
        *.xz) decompress="xz -dc" ;;
        *.bz2) decompress="bzip2 -dc" ;;
        *.gz | *.tgz) decompress="gzip -dc" ;;
        *) return 1 ;;
    esac
    timeout 600 $decompress <"$1" >"$2.part" && mv "$2.part" "$2"
}

fetch_debian() {
    local pkg=$1 have tmp deb tarball name
    have=$(find "$dir/debian" -maxdepth 1 -name "$pkg.tar.*" ! -name '*.part' | head -n1)
    if [ -n "$have" ] && [ -e "$dir/debian/$pkg.tar" ]; then return 0; fi
    apt-cache show "$pkg" >/dev/null 2>&1 || timeout 600 apt-get update -qq ||
        { fail "apt-get update failed"; return 1; }
    tmp=$(mktemp -d) || return 1
    if ! (cd "$tmp" && timeout 600 apt-get download -qq -o APT::Sandbox::User=root \
            -o Acquire::http::Timeout=30 "$pkg"); then
        fail "could not download $pkg"; rm -rf "$tmp"; return 1
    fi
    deb=$(ls "$tmp"/*.deb | head -n1)
    dpkg-deb -x "$deb" "$tmp/x" || { fail "could not unpack $deb"; rm -rf "$tmp"; return 1; }
    tarball=$(find "$tmp/x/usr/src" -name '*.tar.*' -o -name '*.tgz' | head -n1)
    if [ -z "$tarball" ]; then fail "no tarball in $pkg"; rm -rf "$tmp"; return 1; fi
    name=$pkg.tar.${tarball##*.tar.}
    [ "${tarball%.tgz}" != "$tarball" ] && name=$pkg.tar.gz
    mv "$tarball" "$dir/debian/$name" &&
        plain_copy "$dir/debian/$name" "$dir/debian/$pkg.tar" ||
        fail "could not decompress $name"
    note "debian/$name and debian/$pkg.tar: ${tarball#"$tmp"/x} of $(basename "$deb")" \
        >>"$sources"
    rm -rf "$tmp"
    note "fetched debian/$name"
}

fetch_npm() {
    local name=$1 tgz
    tgz=$(find "$dir/npm" -maxdepth 1 -name "$name-[0-9]*.tgz" | head -n1)
    if [ -z "$tgz" ]; then
        tgz=$(cd "$dir/npm" && timeout 300 npm pack --silent "$name" 2>/dev/null | tail -n1)
        if [ -z "$tgz" ] || [ ! -f "$dir/npm/$tgz" ]; then
            fail "could not fetch npm package $name"; return 1
        fi
        note "npm/$tgz: npm pack $name" >>"$sources"
        note "fetched npm/$tgz"
        tgz=$dir/npm/$tgz
    fi
    [ -e "${tgz%.tgz}.tar" ] || plain_copy "$tgz" "${tgz%.tgz}.tar" ||
        fail "could not decompress $tgz"
}

fetch_git() {
    local out=$dir/git/tinytar.tar
    [ -e "$out" ] && return 0
    if timeout 120 git -C "$repo" archive --format=tar --prefix=tinytar/ HEAD >"$out.part"; then
        mv "$out.part" "$out"
        note "git/tinytar.tar: git archive of $(git -C "$repo" rev-parse HEAD)" >>"$sources"
        note "made git/tinytar.tar"
    else
        rm -f "$out.part"; fail "git archive failed"
    fi
}

# A copy of /etc by GNU tar: 0600 and 0640 files, 0700 directories, many symlinks. As
# root it could read the password hashes and private keys, which no test needs: those
# are left out.
make_etc() {
    local out=$dir/made/etc-gnu.tar status
    [ -e "$out" ] && return 0
    timeout 300 tar -cf "$out.part" -C / --exclude='etc/shadow*' --exclude='etc/gshadow*' \
        --exclude='etc/security/opasswd' --exclude='etc/ssh/ssh_host_*' \
        --exclude='etc/ssl/private' etc 2>/dev/null
    status=$?
    # 1: some file changed while it was read; the archive is still whole.
    if [ $status -le 1 ]; then
        mv "$out.part" "$out"
        note "made/etc-gnu.tar: GNU tar of /etc" >>"$sources"
        note "made made/etc-gnu.tar"
    else
        rm -f "$out.part"; fail "GNU tar of /etc failed ($status)"
    fi
}

for pkg in "${debian_packages[@]}"; do fetch_debian "$pkg"; done
for name in "${npm_packages[@]}"; do fetch_npm "$name"; done
fetch_git
timeout 600 /usr/bin/python3 "$repo/tests/realworld/sample_tree.py" "$dir/made" ||
    fail "could not make the sample archives"
make_etc
exit $failed
