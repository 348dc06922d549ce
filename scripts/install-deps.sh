#!/usr/bin/env bash
# Installs the Debian packages the program needs to be built and run; with --test, also those its
# tests need. Does nothing when they are all present already. Waits for a package manager that
# another process is running instead of failing.
#
#   scripts/install-deps.sh          the program
#   scripts/install-deps.sh --test   the program and its tests
set -euo pipefail

# Building and running the window and the command line. One package a line.
program_packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  zlib1g-dev
  libdeflate-dev
  libharfbuzz-dev
  nlohmann-json3-dev
  qt6-base-dev
  qt6-qpa-plugins
  qt6-image-formats-plugins
  libqt6svg6
  libgl-dev
  fonts-noto-cjk
  fonts-dejavu-core
)

# Building and running the tests, on top of the program's. One package a line.
test_packages=(
  clang-format
  libgtest-dev
  libgmock-dev
  xvfb
  xauth
  x11-utils
  xdotool
  imagemagick
  python3
  zip
  unzip
  pandoc
  python3-sphinx
  asciidoctor
  docbook-xsl
  xsltproc
  python3-fonttools
  fonts-wqy-microhei
  epubcheck
  default-jre-headless
  desktop-file-utils
  clang
  libclang-rt-14-dev
  dpkg-dev
  lintian
  appstream
  bash-completion
  man-db
  groff-base
)

packages=("${program_packages[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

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
# Another apt-get or an unattended upgrade may hold the package manager's locks for a while.
# apt-get waits up to five minutes for the lock of the installed packages; the lock of the
# package lists it does not wait for, so the update is tried again while that one is held.
lock_wait=(-o DPkg::Lock::Timeout=300)
update_log=$(mktemp)
trap 'rm -f "$update_log"' EXIT
for attempt in $(seq 1 60); do
  status=0
  $SUDO apt-get "${lock_wait[@]}" update -qq 2>"$update_log" || status=$?
  cat "$update_log" >&2
  if [ "$status" -eq 0 ]; then break; fi
  if [ "$attempt" -eq 60 ] || ! grep -q 'Could not get lock' "$update_log"; then exit 1; fi
  echo "Waiting for the package lists' lock..." >&2
  sleep 5
done
$SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
