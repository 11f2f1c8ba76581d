#!/usr/bin/env bash
# Makes the Wine prefix that the Windows build's tests run in, once; quick when it exists.
# Usage: wine_prefix.sh PREFIX
#
# A 64-bit prefix without Mono, Gecko, menu entries or sound (Wine would otherwise offer to
# download the first two, write the installer's Start-menu entries into the host's desktop and
# look for an audio server at every beep), with the fonts Qt draws with linked into its Fonts
# folder, and no COM port mapped: the tests map their own (pty_broker.py, the end-to-end
# script). WINEDEBUG=-all keeps Wine's own chatter out of the tests' output.
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh"

stamp="$prefix/.kx-prefix-3"  # a new number makes every prefix anew
[ -f "$stamp" ] && exit 0
# Test programs start in parallel: one makes the prefix, the others wait for it.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$stamp" ] && exit 0

# Only this script makes prefixes here: a half-made one from an interrupted run goes.
rm -rf "$prefix"
echo "wine prefix: making $prefix (once)" >&2
export WINEPREFIX=$prefix
"$KX_WINE" wineboot --init >/dev/null 2>&1 || true

# Mono, Gecko and the menu builder stay off for every program, not just this run's.
"$KX_WINE" reg add 'HKCU\Software\Wine\DllOverrides' /v mscoree /d '' /f >/dev/null 2>&1
"$KX_WINE" reg add 'HKCU\Software\Wine\DllOverrides' /v mshtml /d '' /f >/dev/null 2>&1
"$KX_WINE" reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f >/dev/null 2>&1
# No sound: nothing in the tests is to be heard, and a build machine has no audio server to
# look for at every message box's beep.
"$KX_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null 2>&1
"$KX_WINESERVER" -w # the registry is on disk once the server has ended
[ -f "$prefix/system.reg" ] || { echo "wineboot made no prefix in $prefix" >&2; exit 1; }

# Qt draws only with fonts whose files are in the Fonts folder: the CJK font, and Wine's own
# Tahoma (Windows' dialog font, which Wine keeps in its data folder).
fonts=$prefix/drive_c/windows/Fonts
font=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei' 2>/dev/null || true)
[ -f "$font" ] || font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
if [ -f "$font" ]; then
  ln -sf "$font" "$fonts/$(basename "$font")"
else
  echo "wine prefix: no CJK font found (fonts-wqy-microhei); Chinese captions will not draw" >&2
fi
for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
  [ -f "$font" ] && ln -sf "$font" "$fonts/"
done

rm -f "$prefix"/dosdevices/com[0-9]*
touch "$stamp"
