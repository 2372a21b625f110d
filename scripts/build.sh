#!/usr/bin/env bash
# Configures (once) and builds the suite into build/. The program folder is build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KAVO_BUILD_DIR:-build}
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -- -k 0 "$@"
