#!/usr/bin/env bash
# Installs everything the build, the programs and the tests need (Debian 12). Safe to run again.
set -euo pipefail
PACKAGES=(
    build-essential clang cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-charts-dev qt6-svg-dev libgl-dev
    libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc tdsodbc unixodbc unixodbc-dev odbcinst
    libsqlite3-dev libpq-dev
    libssl-dev openssl libboost-stacktrace-dev
    qt6-tools-dev qt6-tools-dev-tools
    libgtest-dev libgmock-dev
    xvfb xauth xdotool x11-utils openbox imagemagick poppler-utils
    postgresql sqlite3 python3 python3-cryptography procps
    # Fonts for the screen test's non-Latin texts: Chinese and Japanese (Arabic is in DejaVu Sans).
    fonts-wqy-microhei fonts-dejavu-core
)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
