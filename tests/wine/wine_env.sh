# shellcheck shell=bash
# Sourced: the Wine programs and the environment every Wine run of the build shares.
#   KX_WINE, KX_WINESERVER   the 64-bit loader and its server (Debian keeps them off PATH)
# WINEDEBUG=-all keeps Wine's diagnostics out of test output; WINEDLLOVERRIDES keeps Wine from
# offering Mono and Gecko and from writing menu entries into the host's desktop.
KX_WINE=${KX_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
KX_WINESERVER=${KX_WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
[ -x "$KX_WINE" ] || { echo "wine64 is missing (scripts/setup --windows installs it)" >&2; exit 1; }
export KX_WINE KX_WINESERVER
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
