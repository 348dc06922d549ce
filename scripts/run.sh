#!/usr/bin/env bash
# Sets up, builds and starts the program: installs the Debian packages the program needs, builds
# both executables (no tests, no benchmarks) into build/Quirevale/ and starts the window. Books
# given as arguments join the window's list. To start it again later without building:
# build/Quirevale/quirevale.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
exec build/Quirevale/quirevale "$@"
