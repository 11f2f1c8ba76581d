#!/usr/bin/env bash
# The Windows program under Wine on an X server (the display given, else a fresh Xvfb; Qt's
# `windows` platform), against the
# test peer (the Linux build of tools/kx_peer): COM5 of the Wine prefix is mapped to the peer's
# pseudo-terminal, the port is typed and opened, three command buttons are pressed, and the peer
# must have decoded exactly those frames; closing the window with the port open ends the program
# with exit code 0. With KX_ARTEFACT_DIR set, the window is saved there as window_windows.png.
# Usage: program_wine_e2e.sh WINE_RUN PROGRAM.exe PEER GRAB_SCREEN.exe
set -euo pipefail
wine_run=$1
program=$2
peer=$3
grab=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/lib.sh"
e2e_require xvfb-run xdotool python3

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
e2e_start_peer "$peer" "$work/peer.out"

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
source "$here/../e2e/lib.sh"
# wine-run's environment (the prefix, Qt's DLLs, the modem-line aid), the program run directly
# so that its process is the one that ends.
source <("$wine_run" --host bash -c 'declare -px WINEPREFIX WINEPATH WINEDEBUG WINEDLLOVERRIDES KX_WINE KX_WINE_PRELOAD')
# A Unix path as Wine's Z: drive sees it.
winepath_of() { local p=\$1; echo "Z:\${p//\\//\\\\}"; }
ln -sfn "$E2E_PEER_PORT" "\$WINEPREFIX/dosdevices/com5"
LD_PRELOAD=\$KX_WINE_PRELOAD "\$KX_WINE" "$program" >"$work/program.out" 2>&1 &
app=\$!
window=\$(e2e_main_window)
# No window manager: the window's X window is its client area, wherever Wine put it. The points
# of lib.sh are for the client area at (224,131).
eval "\$(xdotool getwindowgeometry --shell "\$window")"
at() { xdotool mousemove \$((\$1 - 224 + X)) \$((\$2 - 131 + Y)) click 1; sleep 0.3; }
sleep 1
at "\${E2E_PORT_BOX[@]}"
xdotool key ctrl+a
xdotool type --delay 10 COM5
at "\${E2E_OPEN[@]}"
at "\${E2E_DISK_TEST[@]}"
at "\${E2E_VERSION[@]}"
sleep 0.8
at "\${E2E_OPEN_FILE_BOX[@]}"   # entering it clears its placeholder
xdotool type --delay 10 "/KESTRONA.TXT"
at "\${E2E_OPEN_FILE[@]}"
sleep 1.5
if [ -n "\${KX_ARTEFACT_DIR:-}" ]; then
  "\$KX_WINE" "$grab" "\$(winepath_of "\$KX_ARTEFACT_DIR/window_windows.png")" \$X \$Y \$WIDTH \$HEIGHT
fi
kill -0 \$app            # still running
# Closing the window with the port open ends the program with exit code 0.
e2e_close_and_expect_success "\$window" \$app
rm -f "\$WINEPREFIX/dosdevices/com5"
DRIVE
chmod +x "$work/drive.sh"
# The display the tests run on (scripts/windows gives them one), else one of its own.
if [ -n "${DISPLAY:-}" ]; then
  drive=(timeout 120 "$work/drive.sh")
else
  drive=(timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh")
fi
if ! "${drive[@]}"; then
  echo "driving the Windows program failed; the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi

expected=$'frame 0x71 (disk-test) len 0\nframe 0x0A (version) len 0\nframe 0x64 (open) len 13: "/KESTRONA.TXT"'
e2e_expect_frames "$work" "$expected"
echo "1 passed, 0 failed"
