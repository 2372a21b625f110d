#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as the repository's .clang-format says.
# Prints the files that drift and fails when there is one; `clang-format -i FILE` mends a file.
set -euo pipefail
cd "$(dirname "$0")/.."
drifting=$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 | grep -oE '^[^:]+\.(cpp|h):' |
    sort -u || true)
if [ -n "$drifting" ]; then
    echo "check-format: these files are not formatted (clang-format -i FILE):" >&2
    echo "$drifting" | tr -d ':' | sed 's/^/    /' >&2
    exit 1
fi
echo "check-format: every C++ file is formatted"
