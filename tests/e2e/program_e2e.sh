#!/usr/bin/env bash
# The built program in a real X server (Xvfb), driven by synthetic mouse and keyboard input
# against the test peer: type the peer's port into the port box, open it, press three command
# buttons, check that the peer decoded exactly those frames, and close the window with the
# port still open: the program must end, with exit code 0.
# Usage: program_e2e.sh PROGRAM PEER
set -euo pipefail
program=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in xvfb-run xdotool dbus-run-session; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (scripts/setup installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

"$peer" >"$work/peer.out" 2>&1 &
for _ in $(seq 100); do grep -q "port box:" "$work/peer.out" && break; sleep 0.1; done
port=$(sed -n 's/.*port box: //p' "$work/peer.out")
[ -n "$port" ] || { echo "the peer printed no port" >&2; exit 1; }

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
unset QT_QPA_PLATFORM
"$program" >"$work/program.out" 2>&1 &
app=\$!
window=\$(timeout 30 xdotool search --sync --onlyvisible --name "KX620M" | head -n 1)
sleep 1
# The window's client area stands at 224,131 (no window manager here); positions below are
# points inside the controls of its layout.
click() { xdotool mousemove "\$1" "\$2" click 1; sleep 0.3; }
click 760 251            # port box (ComboBox1)
xdotool key ctrl+a
xdotool type --delay 10 "$port"
click 696 431            # 打开串口 (btnOpenCom)
click 400 155            # 测试U盘 (BitBtn1)
click 288 155            # 版本号 (BitBtn10)
sleep 0.8
click 404 205            # the open-file box (Edit1): entering it clears its placeholder
xdotool type --delay 10 "/KESTRONA.TXT"
click 568 208            # 打开文件 (BitBtn2)
sleep 1
kill -0 \$app            # still running
# Closing the window with the port open ends the program with exit code 0.
python3 "$here/close_window.py" "\$window"
code=0
timeout 20 tail --pid=\$app -f /dev/null || { echo "the program did not end" >&2; exit 1; }
wait \$app || code=\$?
echo "\$code" >"$work/exit-code"
DRIVE
chmod +x "$work/drive.sh"
# With a session bus, as on a desktop: Qt then starts its D-Bus thread too.
if ! timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh"; then
  echo "driving the program failed; the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi

if [ "$(cat "$work/exit-code")" != 0 ]; then
  echo "the program ended with exit code $(cat "$work/exit-code"), not 0" >&2
  cat "$work/program.out" >&2
  exit 1
fi

expected=$'frame 71 (disk test) len 0\nframe 0A (version query) len 0\nframe 64 (open file) len 13: "/KESTRONA.TXT"'
got=$(grep '^frame' "$work/peer.out" || true)
if [ "$got" != "$expected" ]; then
  echo "the peer saw:" >&2
  cat "$work/peer.out" >&2
  echo "the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi
echo "1 passed, 0 failed"
