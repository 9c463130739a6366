#!/usr/bin/env bash
# The Windows program's benchmark, on demand: its .exe size, and under Wine
# with a warm Wine server its start-up to the mapped main window and its
# peak memory, each held against a minimal Win32 window with one Chinese
# label (bench/windows/LabelWindow.cpp) built with the same toolchain and
# flags. Two reference builds of that window sit between the two: one that
# also starts the common controls, one that also holds the main window's
# other twelve controls, plain. Installs what is missing
# (scripts/install-deps.sh windows), builds the program
# (scripts/build-windows.sh) and the benchmark (bench/windows), then prints
# the figures. Other arguments go to the harness:
#   scripts/bench-windows.sh [--no-references] [--rounds 21] [--warmup 3]
#                            [--settle-ms 300] [--poll-ms 1]
set -euo pipefail
cd "$(dirname "$0")/.."

references=1
harness_options=()
for argument in "$@"; do
  case "$argument" in
    --no-references) references=0 ;;
    *) harness_options+=("$argument") ;;
  esac
done

# --- build -------------------------------------------------------------------
program=$(scripts/build-windows.sh | tail -n 1)
bench_build=build/windows-bench
cmake -S bench/windows -B "$bench_build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >&2
nice -n 10 cmake --build "$bench_build" -j2 >&2
label="$PWD/$bench_build/logcompress_bench_label.exe"
label_comctl="$PWD/$bench_build/logcompress_bench_label_comctl.exe"
label_controls="$PWD/$bench_build/logcompress_bench_label_controls.exe"
harness="$PWD/$bench_build/logcompress_bench_windows.exe"

windows_path() {
  printf 'Z:%s' "$1" | tr / '\\'
}

# --- Wine --------------------------------------------------------------------
# A prefix of its own, kept between runs, with the Song face as the
# program's users see it (scripts/wine-prefix.sh).
. scripts/wine-env.sh "$PWD/build/windows/wineprefix-bench"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making a Wine prefix for the benchmark in $WINEPREFIX." >&2
  scripts/wine-prefix.sh "$WINEPREFIX"
fi

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  # The server of this prefix only, and whatever runs in it: all started here.
  "$wineserver" -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A private X server without a window manager, as the Linux start-up
# benchmark uses: Wine maps the windows there as on any X display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "bench-windows.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY

# A server left by an interrupted run would hold a desktop on a display that
# is gone. Then one persistent server for the whole run: every start-up
# finds it warm, as on a desktop where Wine already runs.
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
"$wineserver" -p

# --- the figures -------------------------------------------------------------
machine() {
  local cpu memory os
  cpu=$(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
  memory=$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1024 / 1024 }' /proc/meminfo)
  os=$(. /etc/os-release && echo "$PRETTY_NAME")
  echo "machine: $cpu, $(nproc) cores, $memory GiB, $os, Linux $(uname -r)"
  echo "Wine: $("$wine" --version); toolchain: mingw-w64 GCC $(x86_64-w64-mingw32-g++-posix -dumpfullversion), static runtime, -municode -mwindows, stripped"
}

stripped_size() {
  x86_64-w64-mingw32-strip --strip-all -o "$work/stripped.exe" "$1"
  stat -c %s "$work/stripped.exe"
}

machine
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
# Both sizes: what the build ships (its Release link strips, -s) and the
# same file stripped again, which shows nothing was left to strip.
for exe in "$program" "$label"; do
  echo "$(basename "$exe"): $(stat -c %s "$exe") bytes as built, $(stripped_size "$exe") bytes stripped again"
done

windows=("logcompress=$(windows_path "$program")")
if [ "$references" -eq 1 ]; then
  windows+=("label + the main window's controls=$(windows_path "$label_controls")"
    "label + common controls=$(windows_path "$label_comctl")")
fi
# The last one is the base of the ratios.
windows+=("one Chinese label=$(windows_path "$label")")

# In Chinese, as scripts/run.sh starts the program. The table goes through a
# file: Wine's desktop process, started by the harness, inherits its output
# and outlives it.
LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$wine" "$harness" "${harness_options[@]}" "${windows[@]}" >"$work/table"
cat "$work/table"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
