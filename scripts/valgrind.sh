#!/usr/bin/env bash
# Runs the developer build under valgrind's memcheck on a real tree (a copy of /usr/include,
# or VALGRIND_TREE): create, list, extract, and list and extract of a gzip copy. Fails on any
# memory error or definite or possible leak; memory still reachable at exit is fine (the
# inflater and the hard-link list live for the whole run by design).
# Usage: scripts/valgrind.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=${VALGRIND_TREE:-/usr/include}

cmake --preset dev > /dev/null
cmake --build --preset dev --target tar > /dev/null
tar_bin=$PWD/build/dev/tar

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$source_tree" "$work/tree"
# Symbolic links out of the tree (absolute, dangling) would make `diff -r` below follow them.
find "$work/tree" -type l -delete
# A second name for one file and a name of over 100 bytes: the hard-link list, long records.
first_file=$(find "$work/tree" -type f -print -quit)
ln "$first_file" "$work/tree/second-name"
long_dir="$work/tree/$(printf 'd%.0s' $(seq 1 120))"
mkdir "$long_dir"
echo long > "$long_dir/$(printf 'f%.0s' $(seq 1 120))"

check() {
    echo "valgrind: tar $*"
    (cd "$work" && valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,possible \
        --error-exitcode=99 --log-file="$work/valgrind.log" "$tar_bin" "$@" > /dev/null 2> "$work/tar.err") || {
        status=$?
        cat "$work/valgrind.log" "$work/tar.err"
        echo "valgrind: tar $* failed with status $status" >&2
        exit 1
    }
}

check cf a.tar tree
check tvf a.tar
mkdir "$work/out" "$work/outz"
check xf a.tar -C out
gzip -k "$work/a.tar"
check tzvf a.tar.gz
check xzf a.tar.gz -C outz
diff -r "$work/tree" "$work/out/tree" > /dev/null
diff -r "$work/tree" "$work/outz/tree" > /dev/null
echo "valgrind: no errors ($(find "$work/tree" | wc -l) names, $(du -sh "$work/a.tar" | cut -f1) archive)"
