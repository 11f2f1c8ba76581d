#!/usr/bin/env bash
# The Windows program in a Wine prefix as Wine makes it (wineboot alone: no Tahoma, no CJK font
# linked into its Fonts folder, unlike the tests' own prefix), on an X server with Qt's
# `windows` platform: the port box and the baud-rate box must show their text ("COM3", "9600").
# Qt draws in such a prefix only some of the fonts Wine lists; the window once asked for one it
# could not draw there, and every edit and combo box stayed blank.
# Usage: stock_prefix_text.sh WINE_RUN PROGRAM.exe GRAB_SCREEN.exe
set -euo pipefail
wine_run=$1
program=$2
grab=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
e2e_require xvfb-run xdotool python3

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
# Qt's DLLs as the build's runs find them; the prefix our own.
# shellcheck source=/dev/null # what the Wine runner prints, made at run time
source <("$wine_run" --host bash -c 'declare -px WINEPATH KX_WINE KX_WINESERVER WINEDEBUG WINEDLLOVERRIDES')
WINEPREFIX=$(cd "$(dirname "$wine_run")" && pwd)/wine-stock-prefix
export WINEPREFIX
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
  "$KX_WINE" wineboot --init >/dev/null 2>&1 || true
  "$KX_WINESERVER" -w
fi
[ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
source "$here/../e2e/lib.sh"
"$KX_WINE" "$program" >"$work/program.out" 2>&1 &
window=\$(e2e_main_window)
sleep 2
eval "\$(xdotool getwindowgeometry --shell "\$window")"
"$KX_WINE" "$grab" "Z:\${1//\//\\\\}" \$X \$Y \$WIDTH \$HEIGHT
xdotool windowclose "\$window" 2>/dev/null || "$KX_WINE" taskkill /IM kx620m.exe >/dev/null 2>&1 || true
DRIVE
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/drive.sh" "$work/window.png"
"$KX_WINESERVER" -k 2>/dev/null || true

# The text of the port box and of the baud-rate box, in the window's client area.
failed=0
for box in "port box:498 113 100 15" "baud-rate box:498 145 100 15"; do
  name=${box%%:*}
  read -r x y w h <<<"${box#*:}"
  dark=$(python3 "$here/png_dark_pixels.py" "$work/window.png" "$x" "$y" "$w" "$h")
  if [ "$dark" -gt 10 ]; then
    echo "ok: the $name shows its text ($dark dark pixels)"
  else
    echo "FAIL: the $name is blank ($dark dark pixels)"
    failed=1
  fi
done
[ -z "${KX_ARTEFACT_DIR:-}" ] || cp "$work/window.png" "$KX_ARTEFACT_DIR/window_windows_stock_prefix.png"
exit $failed
