#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) in build-fuzz and runs each one in
# turn for the given number of seconds (default 60), starting from the seed corpus in
# tests/fuzz/corpus/<target>. New inputs go to build-fuzz/corpus/<target>, inputs that break a
# target to build-fuzz/findings/<target>/. Exits non-zero when a target fails.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 fuzz_unzip
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=$PWD/build-fuzz
seeds=$PWD/tests/fuzz/corpus

cmake -S . -B "$build" -G Ninja -DQV_FUZZ=ON -DQV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_WINDOW=OFF -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

if [ $# -eq 0 ]; then
  set -- $(cd "$seeds" && ls)
fi

# The scratch files live in memory when it can be had: every save under test is flushed to the
# disk, which would make each run wait for it.
if [ -z "${QV_FUZZ_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  QV_FUZZ_TMPDIR=/dev/shm
fi
export TMPDIR=${QV_FUZZ_TMPDIR:-${TMPDIR:-/tmp}}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
summary=()
for target in "$@"; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  dict=()
  if [ -f "tests/fuzz/$target.dict" ]; then dict=(-dict="tests/fuzz/$target.dict"); fi
  echo "== $target: ${seconds}s"
  status=0
  "$build/fuzz/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$target" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    tail -n 40 "$log"
    summary+=("$target: FAILED (exit $status) after ${runs:-?} runs; inputs in $findings, log $log")
  else
    summary+=("$target: ${runs:-?} runs, ${speed:-?} exec/s, no finding")
  fi
done

echo "== Fuzzing summary"
printf '%s\n' "${summary[@]}"
[ ${#failed[@]} -eq 0 ]
