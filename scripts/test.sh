#!/usr/bin/env bash
# Builds and runs every test: the plain build, then the sanitized build.
# With arguments, runs only the named presets (dev, asan, clang, release).
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(dev asan)
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    cmake --workflow --preset "$preset"
done
