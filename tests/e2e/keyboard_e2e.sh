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
# shellcheck source=lib.sh
source "$here/lib.sh"
e2e_require xvfb-run xdotool python3

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
e2e_start_peer "$peer" "$work/peer.out"

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
source "$here/lib.sh"
e2e_launch "$program" "$work/program.out"
sleep 1
# No window manager here: give the window the keyboard as one would on activating it.
xdotool windowfocus --sync "\$window"
sleep 0.5
key() { xdotool key --clearmodifiers "\$@"; sleep 0.3; }
key ctrl+a               # the port box (ComboBox1) has the focus from the start
xdotool type --delay 10 "$E2E_PEER_PORT"
key Tab Tab              # the baud-rate box, then 打开串口 (btnOpenCom)
key Return               # opens the port; the open button is disabled, 关闭串口 has the focus
key Tab Tab              # the receive log passes Tab on to 测试U盘 (BitBtn1)
key Return
sleep 1
kill -0 \$app            # still running
e2e_close_and_expect_success "\$window" \$app
DRIVE
e2e_drive "$work"

# The peer's line for the bytes 3A 71 00.
expected='frame 0x71 (disk-test) len 0'
e2e_expect_frames "$work" "$expected"
echo "1 passed, 0 failed"
