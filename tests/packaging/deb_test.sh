#!/usr/bin/env bash
# The Debian package holds the program folder under /usr/lib/kavo, the Installer's command and
# launcher, and depends on the libraries the programs load.
set -euo pipefail
BUILD=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK" >/dev/null
DEB=$(ls "$WORK"/kavo_*.deb)
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | sort > "$WORK/files"
for f in /usr/lib/kavo/Oskel /usr/lib/kavo/Zunder /usr/lib/kavo/Installer /usr/lib/kavo/browser \
        /usr/lib/kavo/regsvr32 /usr/lib/kavo/oskelctl /usr/lib/kavo/Tovel.so /usr/lib/kavo/Pellis.so \
        /usr/lib/kavo/libplatform_com.so /usr/lib/kavo/libplatform_ui.so /usr/lib/kavo/root.xml /usr/lib/kavo/Oskel.tlb \
        /usr/lib/kavo/Default/data.xml /usr/lib/kavo/Default/Tovel.ini /usr/bin/kavo-installer \
        /usr/share/applications/kavo-installer.desktop; do
    grep -qx "$f" "$WORK/files" || fail "$f is not in the package"
done
# Nothing of the build's tests, benchmarks or any user's folder.
if grep -Eq '/(tests|bench)/|test_|/(root|noname)/' "$WORK/files"; then fail "the package holds files that are not the suite's"; fi
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for d in libcurl4 libqt6webenginewidgets6 libxml2 qt6-translations-l10n; do
    echo "$DEPENDS" | grep -q "$d" || fail "the package does not depend on $d: $DEPENDS"
done
echo "package ok: $(wc -l < "$WORK/files") entries"
