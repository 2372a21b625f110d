#!/usr/bin/env bash
# Builds the suite and runs every test: the unit and integration tests under CTest on a private
# D-Bus session bus with the offscreen Qt platform (each test binary moves HOME and the platform
# folders into a temporary folder of its own), then each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BUILD=${KAVO_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
JOBS=$(( $(nproc) > 8 ? 8 : $(nproc) ))
dbus-run-session -- ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@"

if [ -d fuzz ] && [ -z "${KAVO_SKIP_FUZZ:-}" ]; then
    FUZZ_BUILD=${BUILD}-fuzz
    if [ ! -f "$FUZZ_BUILD/build.ninja" ]; then
        CC=clang-14 CXX=clang++-14 cmake -S . -B "$FUZZ_BUILD" -G Ninja \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_FUZZ=ON >/dev/null
    fi
    cmake --build "$FUZZ_BUILD" --target fuzz_all
    ctest --test-dir "$FUZZ_BUILD" --output-on-failure -j "$JOBS"
fi
