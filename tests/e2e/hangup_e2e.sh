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
# shellcheck source=lib.sh
source "$here/lib.sh"
e2e_require xvfb-run xdotool python3

work=$(mktemp -d)
trap 'touch "$work/stop"; kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

python3 "$here/flood_peer.py" "$work/flood-port" "$work/stop" &
for _ in $(seq 100); do [ -s "$work/flood-port" ] && break; sleep 0.1; done
flood_port=$(cat "$work/flood-port")

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
source "$here/lib.sh"
trap 'kill \$(jobs -p) 2>/dev/null || true' EXIT
e2e_launch "$program" "$work/program.out"
sleep 1
e2e_type_port "$flood_port"
e2e_click "\${E2E_OPEN[@]}"
sleep 2                    # the flood runs into the receive log
touch "$work/stop"         # the peer hangs up
notice=\$(timeout 20 xdotool search --sync --onlyvisible --name "^Notice\\\$" | head -n 1)
sleep 0.5
e2e_close_window "\$notice"
sleep 0.5
# A re-plugged line: the test peer's port, and one click on the open button.
e2e_start_peer "$peer" "$work/peer.out"
e2e_type_port "\$E2E_PEER_PORT"
e2e_click "\${E2E_OPEN[@]}"
e2e_click "\${E2E_DISK_TEST[@]}"
sleep 1
kill -0 \$app
e2e_close_window "\$window"
timeout 20 tail --pid=\$app -f /dev/null
DRIVE
e2e_drive "$work"

if [ "$(grep -c 'ReadFile Error!' "$work/program.out")" != 1 ]; then
  echo "expected one 'ReadFile Error!' line with its reason; the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi
if ! grep -q "^frame 0x71 (disk-test) len 0$" "$work/peer.out"; then
  echo "the re-opened line did not carry the disk test; the peer saw:" >&2
  cat "$work/peer.out" >&2
  echo "the program said:" >&2
  cat "$work/program.out" >&2
  exit 1
fi
echo "1 passed, 0 failed"
