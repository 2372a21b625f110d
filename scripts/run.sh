#!/usr/bin/env bash
# Builds the suite, registers its components for this user, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
BIN=${KAVO_BUILD_DIR:-build}/bin
# Register every COM library and server that has been built.
for lib in "$BIN"/Tovel.so "$BIN"/Pellis.so; do
    [ -f "$lib" ] && "$BIN/regsvr32" /s "$lib"
done
if [ -x "$BIN/Oskel" ]; then
    "$BIN/Oskel" /RegServer
fi
if [ -x "$BIN/oskelctl" ]; then
    "$BIN/oskelctl" status
fi
if [ -x "$BIN/browser" ]; then
    exec "$BIN/browser" "$@"
fi
echo "Built into $BIN."
