#!/usr/bin/env bash
# Checks the direction of includes that the layout agrees on: the platform stand-ins include only
# the platform; interfaces and common build on the platform only; a deliverable (server,
# toolbar, windowlist, downloader, installer) includes the layers below it and its own folders,
# never another deliverable's. Prints every include that runs the wrong way and fails when there
# is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Allowed include prefixes for the files under each top folder.
allowed() {
    case "$1" in
        platform) echo "platform/" ;;
        tools) echo "platform/ tools/" ;;
        interfaces) echo "platform/ interfaces/" ;;
        common) echo "platform/ interfaces/ common/" ;;
        resources) echo "platform/ resources/" ;;
        server) echo "platform/ interfaces/ common/ resources/ server/" ;;
        toolbar) echo "platform/ interfaces/ common/ resources/ toolbar/" ;;
        windowlist) echo "platform/ interfaces/ common/ resources/ windowlist/" ;;
        downloader) echo "platform/ interfaces/ common/ resources/ downloader/" ;;
        installer) echo "platform/ interfaces/ common/ resources/ installer/" ;;
        *) echo "" ;;
    esac
}

bad=0
while IFS= read -r file; do
    top=${file%%/*}
    prefixes=$(allowed "$top")
    [ -n "$prefixes" ] || continue
    while IFS= read -r line; do
        target=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"${line}")
        # Includes without a folder are the file's own neighbours (generated headers, moc).
        [[ "$target" == */* ]] || continue
        ok=0
        for p in $prefixes; do
            [[ "$target" == "$p"* ]] && ok=1
        done
        if [ "$ok" -eq 0 ]; then
            echo "$file:${line%%:*}: includes \"$target\"" >&2
            bad=1
        fi
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(git ls-files '*.h' '*.cpp')

if [ "$bad" -ne 0 ]; then
    echo "check-layers: includes run against the layout (see above)" >&2
    exit 1
fi
echo "check-layers: every include runs the right way"
