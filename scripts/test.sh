#!/usr/bin/env bash
# Builds and runs every test: the plain build (dev), the address- and undefined-behaviour-
# sanitized build (asan), the thread-sanitized build (tsan), and a build with zlib's inflater
# instead of ISA-L's (zlib).
# With arguments, runs the named workflow presets instead (dev, asan, zlib, clang, release).
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan tsan zlib)
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    cmake --workflow --preset "$preset"
done
