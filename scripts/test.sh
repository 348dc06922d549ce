#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal build (warnings as errors), once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests of the threaded code under
# ThreadSanitizer, then runs each fuzz target briefly.
# Installs the test tools on top of what the program needs. Shares build/ with scripts/run.sh,
# adding the tests and benchmarks to it; the tests never use or change the program folder's
# settings, tmp/ or output/.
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
echo "== Thread sanitizer build"
# The threaded code: ParallelFor, the Deflate pipeline, unpacking and packing on several threads,
# the pages of a long book read on several threads, and a command-line edit of several books at
# once.
cmake -S . -B build-tsan -G Ninja -DQV_WERROR=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF \
  -DQV_BUILD_WINDOW=OFF -DQV_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j "$jobs" --target test_platform test_book test_cli
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
build-tsan/tests/test_platform --gtest_filter='ParallelFor.*:DeflatePipeline.*:Zip*.*'
build-tsan/tests/test_book --gtest_filter='UnzipToFolder.*:ZipFolder.*:*Rebuild*.*:OpenBook.*:ArchiveProgress.*:LeftInArchive.*'
build-tsan/tests/test_cli --gtest_filter='RunEdit.*'
unset TSAN_OPTIONS
echo "== Fuzz targets"
./scripts/fuzz.sh 30
