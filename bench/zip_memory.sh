#!/usr/bin/env bash
# Peak resident memory of packing and unpacking books of growing size, measured by
# /usr/bin/time -v around each step. Usage: bench/zip_memory.sh BUILD_DIR [MiB ...]
# (default sizes 16 256 1024). Needs about three times the largest size in free disk space.
set -euo pipefail
build=${1:?usage: zip_memory.sh BUILD_DIR [MiB ...]}
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 256 1024)
bench=$build/bench/zip_bench
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

peak() {  # runs a step, prints its peak resident size in KiB
  /usr/bin/time -v "$@" 2>"$scratch/time.txt" >/dev/null
  awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time.txt"
}

printf '%10s %16s %16s\n' "book MiB" "pack peak KiB" "unpack peak KiB"
for mib in "${sizes[@]}"; do
  rm -rf "$scratch/src" "$scratch/out" "$scratch/book.epub"
  "$bench" make "$scratch/src" "$mib" >/dev/null
  pack=$(peak "$bench" pack "$scratch/src" "$scratch/book.epub")
  unpack=$(peak "$bench" unpack "$scratch/book.epub" "$scratch/out")
  cmp -s "$scratch/src/OEBPS/images/big.bin" "$scratch/out/OEBPS/images/big.bin" ||
    { echo "unpacked file differs" >&2; exit 1; }
  printf '%10s %16s %16s\n' "$mib" "$pack" "$unpack"
done
