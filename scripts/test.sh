#!/usr/bin/env bash
# Builds and runs every test: the plain build, the sanitized build, and a build with
# zlib's inflater instead of ISA-L's.
# With arguments, runs only the named presets (dev, asan, clang, release).
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan zlib)
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    cmake --workflow --preset "$preset"
done
