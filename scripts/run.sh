#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Unless told
# --alone, it first starts the SQL Server stand-in with the sample data on
# 127.0.0.1:1433 so there is a server to try the program on.
set -euo pipefail
cd "$(dirname "$0")/.."

alone=0
if [ "${1:-}" = "--alone" ]; then
  alone=1
fi

scripts/install-deps.sh run

cmake -S . -B build/run -G Ninja -DLOGCOMPRESS_BUILD_TESTS=OFF
cmake --build build/run --target logcompress sqlstandin-server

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
  build/run/sqlstandin/sqlstandin --fixture sqlstandin/fixtures/sample.json --port 1433 >"$log" 2>&1 &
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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running the program on a virtual one (Xvfb)." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" build/run/src/qt/logcompress
else
  build/run/src/qt/logcompress
fi
