# Sourced by the scripts that run the Windows programs under Wine:
#   . scripts/wine-env.sh PREFIX
# Sets wine and wineserver (Debian keeps Wine's 64-bit loader and server in
# Wine's library folder) and exports what every run shares: the prefix, no
# debug output, and no Mono or Gecko installer offered when a prefix is made.
wine_dir=/usr/lib/wine
wine="$wine_dir/wine64"
wineserver="$wine_dir/wineserver"
export WINEPREFIX="$1"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
