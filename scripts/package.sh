#!/usr/bin/env bash
# Makes the Debian package: installs the packages the program needs, builds the window and the
# command line (Release, no tests, no benchmarks) in build-package/ with Debian's compiler and
# linker flags (dpkg-buildflags, all hardening on), and packs what `cmake --install` installs into
# build-package/quirevale_<version>_<arch>.deb (cmake/Package.cmake). Install it with
#   sudo apt-get install ./build-package/quirevale_*.deb
# A build folder other than build-package/ may be given as the first argument. Prints the path
# of the package it made.
set -euo pipefail
dir=${1:-}
if [ -n "$dir" ]; then dir=$(realpath -m -- "$dir"); fi
cd "$(dirname "$0")/.."
dir=${dir:-$PWD/build-package}

./scripts/install-deps.sh >&2

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQV_BUILD_WINDOW=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_SANITIZE=OFF \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
  "${launcher[@]}" >&2
cmake --build "$dir" -j "$(nproc)" >&2

rm -f "$dir"/quirevale_*.deb
(cd "$dir" && cpack -G DEB) >&2
ls "$dir"/quirevale_*.deb
