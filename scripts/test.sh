#!/usr/bin/env bash
# Builds the suite and runs every test: the unit and integration tests under CTest on a private
# D-Bus session bus with the offscreen Qt platform (each test binary moves HOME and the platform
# folders into a temporary folder of its own), then each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
scripts/check-layers.sh
scripts/check-format.sh
BUILD=${KAVO_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
JOBS=$(( $(nproc) > 8 ? 8 : $(nproc) ))
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT

# ctest's own last line: "NN% tests passed, F tests failed out of T".
summary_of() {
    grep -E '^[0-9]+% tests passed' "$1" | tail -n 1 | sed -E 's/^[0-9]+% tests passed, //'
}

# With pipefail a pipeline fails when ctest does, whatever tee says.
tests_ok=1
if dbus-run-session -- ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@" \
    | tee "$LOGS/tests.log"; then
    tests_ok=0
fi
tests_line="tests: $(summary_of "$LOGS/tests.log")"

fuzz_ok=0
fuzz_line="fuzz targets: skipped"
if [ -d fuzz ] && [ -z "${KAVO_SKIP_FUZZ:-}" ]; then
    FUZZ_BUILD=${BUILD}-fuzz
    if [ ! -f "$FUZZ_BUILD/build.ninja" ]; then
        CC=clang-14 CXX=clang++-14 cmake -S . -B "$FUZZ_BUILD" -G Ninja \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_FUZZ=ON >/dev/null
    fi
    if cmake --build "$FUZZ_BUILD" --target fuzz_all; then
        if ! ctest --test-dir "$FUZZ_BUILD" --output-on-failure -j "$JOBS" | tee "$LOGS/fuzz.log"; then
            fuzz_ok=1
        fi
        fuzz_line="fuzz targets: $(summary_of "$LOGS/fuzz.log")"
    else
        fuzz_ok=1
        fuzz_line="fuzz targets: build failed"
    fi
fi

if [ "$tests_ok" -eq 0 ] && [ "$fuzz_ok" -eq 0 ]; then
    echo "PASSED: $tests_line; $fuzz_line"
    exit 0
fi
echo "FAILED: $tests_line; $fuzz_line"
exit 1
