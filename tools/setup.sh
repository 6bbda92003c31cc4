#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Only missing packages are installed; a machine that has them all is left alone.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
    libcurl4-openssl-dev zlib1g-dev libtinyxml2-dev libjsoncpp-dev libeasyloggingpp-dev libzip-dev
    libssl-dev libjpeg62-turbo-dev
    libcairo2-dev libpango1.0-dev libgtk-3-dev fonts-noto-core fonts-noto-cjk
    libcpp-httplib-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
    ccache xvfb xauth libx11-dev libxtst-dev libxdamage-dev libxfixes-dev osslsigncode openssl curl aria2 zip unzip time bc
    iproute2 xdg-utils xclip
    libzstd-dev nginx file dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo_cmd=(sudo)
    else
        echo "setup: need root or sudo to install: ${missing[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
