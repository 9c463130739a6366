#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in build/fuzz and runs each
# one from its seed corpus in fuzz/corpus/<target>/.
#   scripts/fuzz.sh                          a short bounded run of each (CI)
#   scripts/fuzz.sh --long [SECONDS]         a longer run of each, 600 s unless told
#   scripts/fuzz.sh [--long [SECONDS]] TARGET...   only the targets named
# Targets: connection_text oledb_text tds_messages standin_sql.
# A crash, a sanitizer report or a broken property fails the script; the
# input that caused it stays in build/fuzz/findings/<target>/, and
#   build/fuzz/fuzz/fuzz_<target> build/fuzz/findings/<target>/crash-...
# replays it. What the runs learn grows build/fuzz/corpus/<target>/, kept
# between runs; fuzz/corpus/ in the repository is only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
if [ "${1:-}" = "--long" ]; then
  shift
  seconds=600
  if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
  fi
fi
all_targets=(connection_text oledb_text tds_messages standin_sql)
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=("${all_targets[@]}")
fi
for t in "${targets[@]}"; do
  if [[ ! " ${all_targets[*]} " =~ " $t " ]]; then
    echo "fuzz.sh: no target $t (there are: ${all_targets[*]})" >&2
    exit 2
  fi
done

# The project's own packages, then clang with its fuzzer and sanitizer runtimes.
scripts/install-deps.sh fuzz

started=$SECONDS
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DLOGCOMPRESS_FUZZ=ON -DLOGCOMPRESS_BUILD_TESTS=OFF
nice -n 10 cmake --build build/fuzz -j2 --target "${targets[@]/#/fuzz_}"
echo "fuzz.sh: built in $((SECONDS - started)) s"

failed=()
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  findings=build/fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  dict=()
  if [ -f "fuzz/dict/$t.dict" ]; then
    dict=("-dict=fuzz/dict/$t.dict")
  fi
  echo "fuzz.sh: $t for $seconds s"
  started=$SECONDS
  # One input may take 10 s and no allocation may exceed 64 MB: the inputs
  # are at most 4 KB, so anything larger is sized by a field the input made up.
  if ! "build/fuzz/fuzz/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t" 2>"build/fuzz/$t.log"; then
    tail -n 60 "build/fuzz/$t.log" >&2
    failed+=("$t")
  fi
  grep -E '^stat::number_of_executed_units|^Done' "build/fuzz/$t.log" || true
  echo "fuzz.sh: $t ran $((SECONDS - started)) s"
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz.sh: FAILED: ${failed[*]}; the inputs are in build/fuzz/findings/" >&2
  ls -l "${failed[@]/#/build/fuzz/findings/}" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
