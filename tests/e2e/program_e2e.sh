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
e2e_type_port "$E2E_PEER_PORT"
e2e_click "\${E2E_OPEN[@]}"
e2e_click "\${E2E_DISK_TEST[@]}"
e2e_click "\${E2E_VERSION[@]}"
sleep 0.8
e2e_click "\${E2E_OPEN_FILE_BOX[@]}"   # entering it clears its placeholder
xdotool type --delay 10 "/KESTRONA.TXT"
e2e_click "\${E2E_OPEN_FILE[@]}"
sleep 1
kill -0 \$app            # still running
# Closing the window with the port open ends the program with exit code 0.
e2e_close_and_expect_success "\$window" \$app
DRIVE
e2e_drive "$work"

expected=$'frame 0x71 (disk-test) len 0\nframe 0x0A (version) len 0\nframe 0x64 (open) len 13: "/KESTRONA.TXT"'
e2e_expect_frames "$work" "$expected"
echo "1 passed, 0 failed"
