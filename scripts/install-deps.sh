#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang clang-format libclang-rt-14-dev valgrind
    zlib1g-dev libisal-dev libbz2-dev liblzma-dev libzstd-dev liblz4-dev liblz-dev libgtest-dev libcurl4-openssl-dev
    libacl1-dev acl
    python3 python3-pytest
    tar libarchive-tools busybox gzip bzip2 xz-utils zstd lz4 lzip ncompress zip unzip pigz lbzip2 lzop hyperfine time
    iproute2 util-linux openssl curl
    strace  # tests: the threads a run ended with, the calls an update makes
    groff-base man-db mandoc dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends "${missing[@]}"
