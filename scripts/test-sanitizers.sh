#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC, Debug) in build/sanitize and runs the whole test suite there. Any
# report stops the program that made it, so the test that ran it fails;
# the report is in that test's output. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

# The same settings for the test discovery during the build as for the run.
# Leaks count as well: Qt, unixODBC and FreeTDS keep what they hold until
# exit reachable, so no library needs a suppression.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

started=$SECONDS
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
  -DLOGCOMPRESS_BUILD_TESTS=ON -DLOGCOMPRESS_SANITIZE=ON
nice -n 10 cmake --build build/sanitize -j2
echo "test-sanitizers.sh: built in $((SECONDS - started)) s"

started=$SECONDS
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir build/sanitize --output-on-failure "$@" || status=$?
echo "test-sanitizers.sh: tests ran $((SECONDS - started)) s"
exit $status
