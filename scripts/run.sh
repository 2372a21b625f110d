#!/usr/bin/env bash
# Builds the suite, registers its components for this user, and starts it.
set -euo pipefail
SELF=$(readlink -f "$0")
cd "$(dirname "$SELF")/.."
scripts/deps.sh
# The components meet on the desktop's session bus; without one (a bare terminal) the suite runs
# on a bus of its own for as long as this script runs.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- "$SELF" "$@"
fi
# Only what runs here: the tests and benchmarks are built by scripts/test.sh.
scripts/build.sh kavo_programs
BIN=${KAVO_BUILD_DIR:-build}/bin
# Register every COM library and server that has been built.
for lib in "$BIN"/Tovel.so "$BIN"/Pellis.so; do
    [ -f "$lib" ] && "$BIN/regsvr32" /s "$lib"
done
# Register the update checker and start it the way every client does: the first question
# through COM starts Oskel, which answers and then serves the toolbars.
if [ -x "$BIN/Oskel" ]; then
    "$BIN/Oskel" /RegServer || echo "Oskel could not register itself (exit $?)." >&2
fi
if [ -x "$BIN/oskelctl" ]; then
    echo "Update checker:"
    "$BIN/oskelctl" status || echo "The update checker did not answer (exit $?)." >&2
    DATA=$("$BIN/oskelctl" status-file 2>/dev/null || true)
fi
if [ -x "$BIN/browser" ]; then
    echo
    echo "ブラウザを開きます。ツールバー左端のボタンでメニューが開きます（「アイテムの設定」もここから）。"
    [ -n "${DATA:-}" ] && echo "監視ページと設定の保存先: $(dirname "$DATA")"
    exec "$BIN/browser" "$@"
fi
echo "Built into $BIN."
