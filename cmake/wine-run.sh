#!/bin/sh
# Runs a Windows program under Wine for ctest (the toolchain makes it the
# cross-compiling emulator). Wine starts helpers of its own, such as the
# desktop process, from whichever program first needs them; they inherit that
# program's output and live on. Writing the output to a file of this run and
# passing it on afterwards keeps ctest from waiting for them.
#   wine-run.sh WINE64 PROGRAM [ARGUMENTS...]
wine="$1"
shift
WINEDEBUG="${WINEDEBUG:--all}"
export WINEDEBUG
out=$(mktemp) || exit 1
"$wine" "$@" >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit "$status"
