#!/usr/bin/env bash
# Installs what the Windows build and its tests need on Debian 12: the mingw-w64 i686 cross
# compiler, zlib for it, and 32-bit wine (which needs the i386 architecture). Skips what is
# there already.
set -euo pipefail

packages=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update -qq
# With recommends: the set this was tested with.
apt-get install -y -qq "${missing[@]}"
