#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal build (warnings as errors), once more
# under AddressSanitizer and UndefinedBehaviorSanitizer. Installs the test tools on top of what
# the program needs. Shares build/ with scripts/run.sh, adding the tests and benchmarks to it;
# the tests never use or change the program folder's settings, tmp/ or output/.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --test

jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DQV_WERROR=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900)
}

echo "== Test build"
run_suite build
echo "== Sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
