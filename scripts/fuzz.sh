#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) and
# runs each for a bounded time, a few at a time. An input that crashes, hangs, leaks or breaks
# a property is copied to fuzz/regressions/<target>/ (commit it: the test suite replays it)
# and the script fails.
#
# Usage: scripts/fuzz.sh [target...]          (default: every target)
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_JOBS      targets run at once (default 2)
#   FUZZ_CORPUS    where seeds, grown corpora, logs and artifacts live (default build/fuzz-corpus);
#                  a grown corpus is kept there and used again by the next run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}
corpus=${FUZZ_CORPUS:-build/fuzz-corpus}
mkdir -p "$corpus"
corpus=$(cd "$corpus" && pwd)
all=(list list_inflate extract header_fields path_assembly dotted_quad http_header inflate_chunks
    inflate_listing decoders)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

max_len() {
    case $1 in
        header_fields) echo 1024 ;;
        path_assembly) echo 5120 ;;
        dotted_quad) echo 256 ;;
        http_header) echo 4096 ;;
        *) echo 65536 ;;
    esac
}

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j4 > "$corpus/build.log" 2>&1 || { cat "$corpus/build.log"; exit 1; }
bash fuzz/make_corpus.sh "$corpus/seeds"

# Extraction makes and removes a tree per input: on tmpfs where there is one.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=$(mktemp -d -p /dev/shm); else scratch=$(mktemp -d); fi
trap 'rm -rf "$scratch"' EXIT

run_target() {
    local t=$1
    local dirs=("$corpus/grown/$t")
    mkdir -p "$corpus/grown/$t" "$corpus/artifacts/$t" "$scratch/$t"
    for d in "$corpus/seeds/$t" "fuzz/seeds/$t" "fuzz/regressions/$t"; do
        [ -d "$d" ] && dirs+=("$d")
    done
    local start=$SECONDS
    TMPDIR="$scratch/$t" \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build/fuzz/fuzz/fuzz_$t" "${dirs[@]}" -max_total_time="$seconds" \
        -max_len="$(max_len "$t")" -timeout=20 -rss_limit_mb=2560 -close_fd_mask=3 \
        -dict=fuzz/tar.dict -print_final_stats=1 -artifact_prefix="$corpus/artifacts/$t/" \
        > "$corpus/$t.log" 2>&1
    echo $? > "$corpus/$t.status"
    echo $((SECONDS - start)) > "$corpus/$t.seconds"
}

for t in "${targets[@]}"; do
    [ -x "build/fuzz/fuzz/fuzz_$t" ] || { echo "no fuzz target $t" >&2; exit 2; }
    rm -f "$corpus/$t.status"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    echo "fuzzing $t for ${seconds}s"
    run_target "$t" &
done
wait

failed=0
printf '%-15s %8s %12s %8s %8s  %s\n' target seconds executions exec/s corpus result
for t in "${targets[@]}"; do
    log="$corpus/$t.log"
    execs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: //p' "$log" | tail -1)
    size=$(find "$corpus/grown/$t" -type f | wc -l)
    result=ok
    found=$(find "$corpus/artifacts/$t" -type f | wc -l)
    if [ "$(cat "$corpus/$t.status" 2> /dev/null || echo 1)" != 0 ] || [ "$found" -gt 0 ]; then
        result="FAILED, see $log"
        failed=1
        mkdir -p "fuzz/regressions/$t"
        for a in "$corpus/artifacts/$t"/*; do
            [ -f "$a" ] || continue
            cp "$a" "fuzz/regressions/$t/"
            result="$result; kept fuzz/regressions/$t/$(basename "$a")"
        done
    fi
    printf '%-15s %8s %12s %8s %8s  %s\n' "$t" "$(cat "$corpus/$t.seconds")" "${execs:-?}" \
        "${rate:-?}" "$size" "$result"
done
cd "$root"
exit $failed
