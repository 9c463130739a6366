#!/usr/bin/env bash
# Cross-builds the layers without a window as Windows programs (mingw-w64,
# against Windows' own odbc32) and runs their tests under Wine, whose odbc32
# hands the calls on to this machine's unixODBC and FreeTDS, against the
# SQL Server stand-in (the Linux program) on a loopback port the OS picks.
# Installs what is missing first. Exit status: that of the tests. Arguments
# go to ctest (e.g. -R windows.e2e).
set -euo pipefail
cd "$(dirname "$0")/.."

# --- what is missing ---------------------------------------------------------
# The stand-in is a Linux program of the main build: it needs that build's
# packages.
scripts/install-deps.sh windows

# Debian keeps Wine's 64-bit loader and server in Wine's library folder.
wine_dir=/usr/lib/wine
wine="$wine_dir/wine64"
wineserver="$wine_dir/wineserver"

# --- the stand-in (Linux) ----------------------------------------------------
# scripts/test.sh has usually built it already in build/test.
if [ -f build/test/build.ninja ]; then
  standin_build=build/test
else
  standin_build=build/windows-standin
  cmake -S . -B "$standin_build" -G Ninja -DLOGCOMPRESS_BUILD_TESTS=OFF
fi
nice -n 10 cmake --build "$standin_build" --target sqlstandin-server -j2

# --- the Windows programs ----------------------------------------------------
build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DLOGCOMPRESS_BUILD_TESTS=ON
nice -n 10 cmake --build "$build" -j2

# The window layer's Windows branches: there is no Qt for Windows to build
# them with, but this machine's Qt headers let the cross compiler check them.
# (Qt's own headers then warn about their DLL import marks, hence
# -Wno-attributes.)
for source in $(grep -l '_WIN32' forms/*.cpp); do
  echo "Checking the Windows branches of $source"
  x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wno-attributes \
    -I. $(pkg-config --cflags Qt6Widgets) "$source"
done

# --- run ---------------------------------------------------------------------

# A fresh Wine prefix for every run, and no display: the tests open no
# window, and without one Wine behaves the same here as in CI.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer offered while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

standin_pid=""
cleanup() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}
trap cleanup EXIT

# A server left by an interrupted run would serve the old prefix.
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
# Wine's own headless graphics driver: without it, a program that touches
# the desktop (the keyboard layout tests do) waits for a desktop process that
# cannot start without X. It counts from the next server on.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
"$wineserver" -k
"$wineserver" -w
# One server for the whole run: each test process then starts in a fraction
# of a second.
"$wineserver" -p

standin_log="$build/standin.log"
"$standin_build/sqlstandin/sqlstandin" --fixture sqlstandin/fixtures/sample.json --port 0 \
  >"$standin_log" 2>&1 &
standin_pid=$!
address=""
for _ in $(seq 100); do
  address=$(sed -n '1s/^sqlstandin listening on \(.*\):\([0-9]*\)$/\1,\2/p' "$standin_log")
  if [ -n "$address" ] || ! kill -0 "$standin_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "The stand-in did not start:" >&2
  cat "$standin_log" >&2
  exit 1
fi
echo "Stand-in on $address (what it receives: $standin_log)"
export LOGCOMPRESS_STANDIN="$address"

status=0
ctest --test-dir "$build" --output-on-failure -j2 "$@" || status=$?
exit "$status"
