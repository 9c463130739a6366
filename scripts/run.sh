#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Unless told
# --alone, it first starts the SQL Server stand-in with the sample data on
# 127.0.0.1:1433 so there is a server to try the program on.
#   scripts/run.sh [--alone]              the Linux (Qt) program
#   scripts/run.sh --windows [--alone]    the Windows program, under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

alone=0
windows=0
for argument in "$@"; do
  case "$argument" in
    --alone) alone=1 ;;
    --windows) windows=1 ;;
    *)
      echo "run.sh: --alone and --windows only, not \"$argument\"" >&2
      exit 2
      ;;
  esac
done

if [ "$windows" -eq 1 ]; then
  exe=$(scripts/build-windows.sh | tail -n 1)
  # The stand-in alone: the Windows program needs no Linux Qt build.
  cmake -S . -B build/standin -G Ninja -DLOGCOMPRESS_WITH_QT=OFF -DLOGCOMPRESS_BUILD_TESTS=OFF
  cmake --build build/standin --target sqlstandin-server
  standin=build/standin/sqlstandin/sqlstandin
else
  scripts/install-deps.sh run
  cmake -S . -B build/run -G Ninja -DLOGCOMPRESS_BUILD_TESTS=OFF
  cmake --build build/run --target logcompress sqlstandin-server
  standin=build/run/sqlstandin/sqlstandin
fi

standin_pid=""
echo_pid=""
cleanup() {
  if [ -n "$echo_pid" ]; then
    kill "$echo_pid" 2>/dev/null || true
  fi
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

if [ "$alone" -eq 0 ]; then
  log=$(mktemp)
  "$standin" --fixture sqlstandin/fixtures/sample.json --port 1433 >"$log" 2>&1 &
  standin_pid=$!
  for _ in $(seq 50); do
    if grep -q "listening" "$log" || ! kill -0 "$standin_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  if grep -q "listening" "$log"; then
    cat <<'TXT'
The SQL Server stand-in serves the sample data on 127.0.0.1:1433.
To log in to it: press 数据库配置, keep the server 127.0.0.1,
choose SQL Server 身份验证, user sa, password Standin#2026, then 测试连接.
What the stand-in receives follows here.
TXT
    tail -n +2 -f "$log" &
    echo_pid=$!
  else
    cat "$log" >&2
    echo "Port 1433 is taken (a SQL Server may be listening there): starting the program alone." >&2
    standin_pid=""
  fi
fi

if [ "$windows" -eq 1 ]; then
  # A Wine prefix of its own, kept between runs; Wine speaks Chinese in it,
  # so the message boxes' button reads 确定 as on a Chinese Windows.
  . scripts/wine-env.sh "$PWD/build/windows/wineprefix-run"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making a Wine prefix for the Windows program in $WINEPREFIX." >&2
    scripts/wine-prefix.sh "$WINEPREFIX"
  fi
  program=(env LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$wine" "$exe")
else
  program=(build/run/src/qt/logcompress)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running the program on a virtual one (Xvfb)." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" "${program[@]}"
else
  "${program[@]}"
fi
