#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  zlib1g-dev libpcre2-dev libgtest-dev libgmock-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-noto-cjk fonts-dejavu-core
  python3 zip unzip pandoc epubcheck default-jre-headless
  clang
  libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
