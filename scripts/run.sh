#!/usr/bin/env bash
# Builds the suite, registers its components for this user, and starts it.
set -euo pipefail
SELF=$(readlink -f "$0")
cd "$(dirname "$SELF")/.."
scripts/deps.sh
# The components meet on the desktop's session bus. Without one (a bare terminal) every run of
# this script uses one bus of the user's, started by the first run and kept running: its address
# is kept in kavo-session-bus under $XDG_RUNTIME_DIR (or the platform folder), so that every
# browser window of the user meets the same Oskel.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-daemon >/dev/null; then
    STATE=${XDG_RUNTIME_DIR:-${KAVO_PLATFORM_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/kavo-platform}}
    mkdir -p "$STATE"
    KEPT="$STATE/kavo-session-bus"
    exec 9>"$KEPT.lock"
    flock 9
    address=""
    if [ -f "$KEPT" ]; then
        address=$(cat "$KEPT")
        if ! DBUS_SESSION_BUS_ADDRESS=$address dbus-send --session --print-reply \
                --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null 2>&1; then
            address=""
        fi
    fi
    if [ -z "$address" ]; then
        # The address goes to a file, not a pipe: the daemon keeps what it prints to open.
        (umask 077 && dbus-daemon --session --fork --print-address=3 3>"$KEPT.new" 9>&- \
            </dev/null >/dev/null 2>&1)
        for _ in $(seq 50); do
            [ -s "$KEPT.new" ] && break
            sleep 0.1
        done
        address=$(head -n 1 "$KEPT.new")
        mv "$KEPT.new" "$KEPT"
    fi
    exec 9>&-
    export DBUS_SESSION_BUS_ADDRESS=$address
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
