#!/usr/bin/env bash
# The line dies mid-flood: a peer floods the built program's receive log through a
# pseudo-terminal, then hangs up, as an unplugged adapter does. The program must report it
# once ("ReadFile Error!" with the reason on standard error), and afterwards be as after a
# close: with the notice dismissed, one click on the open button opens a fresh line (the test
# peer then sees the disk test's frame).
# Usage: hangup_e2e.sh PROGRAM PEER
set -euo pipefail
program=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in xvfb-run xdotool python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (scripts/setup installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'touch "$work/stop"; kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

python3 "$here/flood_peer.py" "$work/flood-port" "$work/stop" &
for _ in $(seq 100); do [ -s "$work/flood-port" ] && break; sleep 0.1; done
flood_port=$(cat "$work/flood-port")

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
unset QT_QPA_PLATFORM
"$program" >"$work/program.out" 2>&1 &
app=\$!
window=\$(timeout 30 xdotool search --sync --onlyvisible --name "KX620M" | head -n 1)
sleep 1
# The window's client area stands at 224,131 (no window manager here).
click() { xdotool mousemove "\$1" "\$2" click 1; sleep 0.3; }
type_port() {
  click 760 251            # port box (ComboBox1)
  xdotool key ctrl+a
  xdotool type --delay 10 "\$1"
}
type_port "$flood_port"
click 696 431              # 打开串口 (btnOpenCom)
sleep 2                    # the flood runs into the receive log
touch "$work/stop"         # the peer hangs up
notice=\$(timeout 20 xdotool search --sync --onlyvisible --name "^Notice\\\$" | head -n 1)
sleep 0.5
python3 "$here/close_window.py" "\$notice"
sleep 0.5
# A re-plugged line: the test peer's port, and one click on the open button.
"$peer" >"$work/peer.out" 2>&1 &
for _ in \$(seq 100); do grep -q "port box:" "$work/peer.out" && break; sleep 0.1; done
type_port "\$(sed -n 's/.*port box: //p' "$work/peer.out")"
click 696 431              # 打开串口, once
click 400 155              # 测试U盘 (BitBtn1)
sleep 1
kill -0 \$app
python3 "$here/close_window.py" "\$window"
timeout 20 tail --pid=\$app -f /dev/null
DRIVE
chmod +x "$work/drive.sh"
if ! timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh"; then
  echo "driving the program failed; the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi

if [ "$(grep -c 'ReadFile Error!' "$work/program.out")" != 1 ]; then
  echo "expected one 'ReadFile Error!' line with its reason; the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi
if ! grep -q "^frame 71 (disk test) len 0$" "$work/peer.out"; then
  echo "the re-opened line did not carry the disk test; the peer saw:" >&2
  cat "$work/peer.out" >&2
  echo "the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi
echo "1 passed, 0 failed"
