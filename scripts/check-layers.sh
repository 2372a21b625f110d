#!/usr/bin/env bash
# Checks the direction of includes that the layout agrees on: the platform stand-ins include only
# the platform; interfaces and common build on the platform only; a deliverable (server,
# toolbar, windowlist, downloader, installer) includes the layers below it and its own folders,
# never another deliverable's. The harness that tests and benchmarks share stands on the platform,
# interfaces and common only; the benchmarks use everything but the tests, and neither the
# harness nor the benchmarks build from a file or link a target of tests/ (nor the harness one
# of bench/); the band libraries include of the browser only its band-facing headers. Prints
# every include or link that runs the wrong way and fails when there is one.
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
        harness) echo "platform/ interfaces/ common/ harness/" ;;
        bench) echo "platform/ interfaces/ common/ resources/ server/ toolbar/ windowlist/ downloader/ installer/ harness/ bench/" ;;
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

# The targets a folder's CMake files define, one a line.
targets_of() {
    git ls-files "$1/*CMakeLists.txt" "$1/*.cmake" | xargs -r sed -n -E \
        's/^[[:space:]]*(add_library|add_executable|kavo_add_test|kavo_add_bench)\([[:space:]]*([A-Za-z0-9_.+-]+).*/\2/p'
}

# Reports every word of `names` (targets) that the CMake files of `folder` name, and every
# source path into the folders given after it.
check_links() {
    local folder=$1 names=$2
    shift 2
    while IFS= read -r cmake; do
        for dir in "$@"; do
            while IFS= read -r line; do
                echo "$cmake:${line%%:*}: builds from \"$dir/\"" >&2
                bad=1
            done < <(grep -n -E "(_SOURCE_DIR\}|\.\.)/$dir/" "$cmake" || true)
        done
        [ -n "$names" ] || continue
        while IFS= read -r line; do
            for name in $(grep -o -w -F "$names" <<<"${line#*:}" | sort -u); do
                echo "$cmake:${line%%:*}: links \"$name\", a target of tests/ or bench/" >&2
            done
            bad=1
        done < <(grep -n -w -F "$names" "$cmake" | grep -v -E '^[0-9]+:[[:space:]]*#' || true)
    done < <(git ls-files "$folder/*CMakeLists.txt" "$folder/*.cmake")
}

check_links bench "$(targets_of tests)" tests
check_links harness "$(targets_of tests; targets_of bench)" tests bench

# The band libraries the browser loads (the toolbar, the window list) see of the browser only
# what a band links: the band interfaces, the windows and the page's interfaces, never the
# browser's engine side.
band_facing="platform/browser/band/ platform/browser/Window.h platform/browser/ContentWindow.h
    platform/browser/BrowserSettings.h platform/browser/WebBrowserInterfaces.h
    platform/browser/HtmlInterfaces.h"
while IFS= read -r hit; do
    target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$hit")
    ok=0
    for p in $band_facing; do
        [[ "$target" == "$p"* ]] && ok=1
    done
    if [ "$ok" -eq 0 ]; then
        echo "$(cut -d: -f1,2 <<<"$hit"): a band library includes \"$target\" of the browser" >&2
        bad=1
    fi
done < <(git ls-files 'toolbar/*.h' 'toolbar/*.cpp' 'windowlist/*.h' 'windowlist/*.cpp' |
    xargs -r grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"platform/browser/' || true)

if [ "$bad" -ne 0 ]; then
    echo "check-layers: includes or links run against the layout (see above)" >&2
    exit 1
fi
echo "check-layers: every include runs the right way"
