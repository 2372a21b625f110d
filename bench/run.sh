#!/usr/bin/env bash
# Builds the benchmarks, makes the shared corpus once, and runs every benchmark program.
# Each prints rows: our figure beside a reference tool's figure measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BUILD=${KAVO_BUILD_DIR:-build}
CORPUS=$BUILD/corpus
if [ ! -f "$CORPUS/page50k.html" ]; then
    SHARED=${KAVO_SHARED_DIR:-../shared}
    bash "$SHARED/bench/make-corpus.sh" "$CORPUS" >/dev/null
fi
for b in "$BUILD"/bench/bench_*; do
    [ -x "$b" ] || continue
    if [ -n "${1:-}" ] && [[ "$(basename "$b")" != *"$1"* ]]; then continue; fi
    echo "== $(basename "$b")"
    "$b" "$(realpath "$CORPUS")"
done
