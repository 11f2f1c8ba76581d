#!/usr/bin/env bash
# The built program in a real X server (Xvfb), driven by the keyboard alone against the test
# peer: from the focus the window starts with, type the peer's port, Tab to the open button
# and press Enter, Tab on through the receive log to the disk-test button and press Enter.
# The peer must see exactly the disk test's frame (3A 71 00), and the program must end with
# exit code 0 when its window is closed.
# Usage: keyboard_e2e.sh PROGRAM PEER
set -euo pipefail
program=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (scripts/setup --test installs it)" >&2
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
# No window manager here: give the window the keyboard as one would on activating it.
xdotool windowfocus --sync "\$window"
sleep 0.5
key() { xdotool key --clearmodifiers "\$@"; sleep 0.3; }
key ctrl+a               # the port box (ComboBox1) has the focus from the start
xdotool type --delay 10 "$port"
key Tab Tab              # the baud-rate box, then 打开串口 (btnOpenCom)
key Return               # opens the port; the open button is disabled, 关闭串口 has the focus
key Tab Tab              # the receive log passes Tab on to 测试U盘 (BitBtn1)
key Return
sleep 1
kill -0 \$app            # still running
python3 "$here/close_window.py" "\$window"
code=0
timeout 20 tail --pid=\$app -f /dev/null || { echo "the program did not end" >&2; exit 1; }
wait \$app || code=\$?
echo "\$code" >"$work/exit-code"
DRIVE
chmod +x "$work/drive.sh"
if ! timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh"; then
  echo "driving the program failed; the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi

if [ "$(cat "$work/exit-code")" != 0 ]; then
  echo "the program ended with exit code $(cat "$work/exit-code"), not 0" >&2
  cat "$work/program.out" >&2
  exit 1
fi

# The peer's line for the bytes 3A 71 00.
expected='frame 71 (disk test) len 0'
got=$(grep '^frame' "$work/peer.out" || true)
if [ "$got" != "$expected" ]; then
  echo "the peer saw:" >&2
  cat "$work/peer.out" >&2
  echo "the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi
echo "1 passed, 0 failed"
