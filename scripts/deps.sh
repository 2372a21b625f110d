#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, run and be tested, when any is missing.
# Does nothing when all are there. Needs root (or sudo) only when something must be installed.
set -euo pipefail

PACKAGES=(
    # build
    cmake ninja-build g++ pkg-config clang-14 libclang-rt-14-dev clang-format
    # libraries
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev qt6-declarative-dev
    libxml2-dev libpcre2-dev libssl-dev libcurl4-openssl-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev dbus dbus-bin dbus-daemon libxml2-utils nkf curl perl
    python3 python3-pyftpdlib openssl dpkg-dev
    # what a Japanese user sees
    fonts-noto-cjk qt6-translations-l10n xdg-utils libqt6svg6
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
