#!/usr/bin/env bash
# SIGTERM while the program is busy with its port: the built program in a real X server (Xvfb)
# opens a pseudo-terminal, and SIGTERM must end it the way closing its window does: exit code 0
# within a second, the line given back (another open succeeds, it is no longer exclusive, its
# settings are put back). Two states of the line:
#   flood    the far end sends bytes as fast as the program reads them, and a notice is up;
#   stopped  the far end's flow control holds the program's output back, and a command button
#            was just pressed: the window waits for a byte the line does not take (up to 3 s).
# Usage: sigterm_e2e.sh PROGRAM [BOUND_MS [flood|stopped]]   (a sanitizer build is slower: it
# passes a larger bound)
#
# Offscreen, nothing outside the process can type a port and press a button, so the window is
# driven here with synthetic input, as in the other end-to-end tests.
set -euo pipefail
program=$1
bound_ms=${2:-1000}
state=${3:-flood}
case "$state" in
  flood) peer_mode=serve ;;
  stopped) peer_mode=stopped ;;
  *) echo "unknown state '$state': flood or stopped" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
e2e_require xvfb-run xdotool python3

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

python3 "$here/flood_line.py" "$peer_mode" "$work" &
for _ in $(seq 100); do [ -e "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port" 2>/dev/null || true)
[ -n "$port" ] || { echo "the flooding peer offered no port" >&2; exit 1; }

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
source "$here/lib.sh"
e2e_launch "$program" "$work/program.out"
sleep 1
if [ "$state" = flood ]; then
  # A port that does not exist first: its "Open Failed!" notice stays up, so the rest runs in
  # the loop of the open handler that shows it, and the signal must end that loop too.
  e2e_type_port /dev/kx620m-no-such-port
  e2e_click "\${E2E_OPEN[@]}"
  sleep 0.5
  e2e_type_port "$port"
  e2e_click "\${E2E_OPEN[@]}"
  # The flood is on once the window has read well past what the line buffers by itself.
  sent() { cat "$work/sent" 2>/dev/null || echo 0; }
  for _ in \$(seq 200); do [ "\$(sent)" -ge 1048576 ] && break; sleep 0.1; done
  [ "\$(sent)" -ge 1048576 ] || { echo "the window read only \$(sent) bytes of the flood" >&2; exit 1; }
else
  e2e_type_port "$port"
  e2e_click "\${E2E_OPEN[@]}"
  sleep 0.5
  # The disk test's first byte is not taken: the click's handler waits for it (up to 3 s), and
  # the signal comes half a second into that wait.
  xdotool mousemove \${E2E_DISK_TEST[@]} click 1
  sleep 0.5
fi
e2e_terminate_and_time \$app "$work/result"
DRIVE
e2e_drive "$work"

read -r code took_ms <"$work/result"
if [ "$state" = flood ]; then
  echo "SIGTERM after $(cat "$work/sent") bytes of flood: exit code $code after $took_ms ms"
else
  echo "SIGTERM during a write the stopped line does not take: exit code $code after $took_ms ms"
fi
failed=0
if [ "$code" != 0 ]; then
  echo "the program ended with exit code $code, not 0; it said:" >&2
  cat "$work/program.out" >&2
  failed=1
fi
if [ "$took_ms" -gt "$bound_ms" ]; then
  echo "the program took $took_ms ms to end, more than $bound_ms" >&2
  failed=1
fi
if [ "$state" = flood ] && ! grep -q "Open Failed!" "$work/program.out"; then
  echo "the notice for the missing port did not come up; the program said:" >&2
  cat "$work/program.out" >&2
  failed=1
fi
if [ "$state" = stopped ] && grep -q "Failed!" "$work/program.out"; then
  echo "the program told of a failure while it was asked to end; it said:" >&2
  cat "$work/program.out" >&2
  failed=1
fi
if ! python3 "$here/flood_line.py" released "$port" "$work"; then
  failed=1
fi
[ "$failed" = 0 ] || exit 1
echo "1 passed, 0 failed"
