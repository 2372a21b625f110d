#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives a complete program folder, and Oskel runs from
# there: it registers itself and answers a client that starts it through COM.
set -euo pipefail
BUILD=$1
# A session bus of the test's own: the Oskel that answers can only be the one it registered.
if [ -z "${KAVO_OWN_BUS:-}" ]; then
    KAVO_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
PROGRAMS=$PREFIX/lib/kavo
for f in Oskel Zunder Installer browser regsvr32 oskelctl Tovel.so Pellis.so libplatform_com.so libplatform_ui.so \
        root.xml Oskel.tlb Default/data.xml Default/Tovel.ini Default/SearchEngine.xml \
        Default/AllowUrl.txt Default/HtmlFilter.ini Default/Password.ini; do
    [ -e "$PROGRAMS/$f" ] || fail "$f is missing from the program folder"
done
[ "$(readlink -f "$PREFIX/bin/kavo-installer")" = "$(readlink -f "$PROGRAMS/Installer")" ] \
    || fail "bin/kavo-installer does not lead to the Installer"
grep -q '^Exec=kavo-installer$' "$PREFIX/share/applications/kavo-installer.desktop" \
    || fail "the Installer's launcher does not start it"

# A user of the installed suite: their own home and platform folder, nothing of the build.
export HOME=$WORK/home
export KAVO_PLATFORM_DIR=$WORK/platform
unset XDG_DATA_HOME
export KAVO_OSKEL_LINGER_MS=200 KAVO_OSKEL_END_WAIT_MS=0
mkdir -p "$HOME"
"$PROGRAMS/Oskel" /RegServer || fail "Oskel /RegServer exited with $?"
grep -qF "$PROGRAMS/Oskel" "$KAVO_PLATFORM_DIR"/*.reg || fail "Oskel is not registered at its installed path"
STATUS=$("$PROGRAMS/oskelctl" status) || fail "oskelctl status exited with $?"
echo "$STATUS" | grep -q '^UpdateItemCount=' || fail "no status from the installed Oskel: $STATUS"
# The per-user folder is beside the programs when the prefix is writable, else in the user's
# data folder: either way it has the user's copies of the default files.
USER_NAME=$(id -un)
if [ -w "$PROGRAMS" ]; then FOLDER=$PROGRAMS/$USER_NAME; else FOLDER=$HOME/.local/share/kavo/$USER_NAME; fi
[ -f "$FOLDER/Tovel.ini" ] || fail "no per-user folder at $FOLDER"
echo "installed suite ok"
