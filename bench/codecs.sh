#!/usr/bin/env bash
# The encoders against the command-line tools on the same tar: size and speed at one
# thread, at two (on two cores, taskset -c 0,1) and at every core. Builds codec_bench in
# the release tree.
#
# Usage: bench/codecs.sh [TAR] [FORMAT...]   (default: a tar of /usr/include; every format)
#   RUNS: timed runs per case, the fastest counts (default 3; xz and bzip2 run once)
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d -p /dev/shm 2> /dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
tar_file=${1:-}
if [ -z "$tar_file" ]; then
    tar_file=$work/include.tar
    tar cf "$tar_file" -C /usr include 2> /dev/null
fi
shift || true
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(gzip bzip2 xz zstd)
runs=${RUNS:-3}
cores=$(nproc)

cmake --preset release > /dev/null
cmake --build --preset release --target codec_bench > /dev/null
bench=build/release/codec_bench
size=$(stat -c %s "$tar_file")
echo "input: $tar_file, $size bytes; $cores cores"

# Runs a command `runs` times: prints the output's size and the best MB/s.
time_tool() {
    local label=$1 n=$2
    shift 2
    local best=
    for ((i = 0; i < n; i++)); do
        local start end
        start=$(date +%s.%N)
        "$@" < "$tar_file" > "$work/out"
        end=$(date +%s.%N)
        best=$(echo "$start $end ${best:-1e9}" | awk '{t = $2 - $1; print (t < $3) ? t : $3}')
    done
    printf '%-24s %10s bytes, %6.3f s, %7.1f MB/s\n' "$label" "$(stat -c %s "$work/out")" \
        "$best" "$(echo "$size $best" | awk '{print $1 / $2 / 1e6}')"
}

for f in "${formats[@]}"; do
    n=$runs
    case $f in xz | bzip2) n=1 ;; esac
    echo "== $f"
    case $f in
        gzip)
            "$bench" "$tar_file" plain-gzip 1 -1 "$n"
            time_tool "gzip -6" "$n" gzip -6 -c
            time_tool "pigz -6 -p 1" "$n" pigz -6 -p 1 -c
            ;;
        bzip2) time_tool "bzip2 -9" "$n" bzip2 -9 -c ;;
        xz) time_tool "xz -6 -T1" "$n" xz -6 -T1 -c ;;
        zstd) time_tool "zstd -3 -T1" "$n" zstd -q -3 -T1 -c ;;
    esac
    "$bench" "$tar_file" "$f" 1 -1 "$n"
    [ "$f" = bzip2 ] && continue
    echo "-- two cores (taskset -c 0,1)"
    case $f in
        gzip) time_tool "pigz -6 -p 2" "$n" taskset -c 0,1 pigz -6 -p 2 -c ;;
        xz) time_tool "xz -6 -T2" "$n" taskset -c 0,1 xz -6 -T2 -c ;;
        zstd) time_tool "zstd -3 -T2" "$n" taskset -c 0,1 zstd -q -3 -T2 -c ;;
    esac
    taskset -c 0,1 "$bench" "$tar_file" "$f" 1 -1 "$n"
    taskset -c 0,1 "$bench" "$tar_file" "$f" 2 -1 "$n"
    taskset -c 0,1 "$bench" "$tar_file" "$f" "$cores" -1 "$n"
    echo "-- every core"
    case $f in
        gzip) time_tool "pigz -6 -p $cores" "$n" pigz -6 -p "$cores" -c ;;
        xz) time_tool "xz -6 -T$cores" "$n" xz -6 -T"$cores" -c ;;
        zstd) time_tool "zstd -3 -T$cores" "$n" zstd -q -3 -T"$cores" -c ;;
    esac
    "$bench" "$tar_file" "$f" "$cores" -1 "$n"
done
