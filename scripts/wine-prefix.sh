#!/usr/bin/env bash
# Makes a fresh Wine prefix for the Windows build, in which 宋体 in GB2312
# renders through AR PL UMing (the stand-in Song face the Linux program
# uses too): Wine would match it by character set anyway, and a
# FontSubstitutes entry makes it certain.
#   scripts/wine-prefix.sh PREFIX [--headless]
# --headless: Wine's own null graphics driver, for tests without a display.
# The Wine server is left stopped.
set -euo pipefail

prefix="$1"
mode="${2:-}"
. "$(dirname "$0")/wine-env.sh" "$prefix"

# A server left by an interrupted run would serve the old prefix.
"$wineserver" -k 2>/dev/null || true
rm -rf "$prefix"
if [ "$mode" = "--headless" ]; then
  unset DISPLAY WAYLAND_DISPLAY
fi
"$wine" wineboot --init >/dev/null 2>&1

# regedit reads a .reg file in UTF-16 with its byte order mark.
reg="$prefix/logcompress-fonts.reg"
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
  '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]' \
  '"宋体"="AR PL UMing CN"' '"SimSun"="AR PL UMing CN"' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
"$wine" regedit /S "$(printf 'Z:%s' "$reg" | tr / '\\')" >/dev/null 2>&1

if [ "$mode" = "--headless" ]; then
  # Without it, a program that touches the desktop waits for a desktop
  # process that cannot start without X. It counts from the next server on.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
