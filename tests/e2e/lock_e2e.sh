#!/usr/bin/env bash
# The system's serial locks, end to end: the built program in a real X server against the test
# peer's port, with a UUCP lock file of another live process (a `sleep`) in /run/lock. The open
# must fail and say who holds the port; once that process is gone the open succeeds, the
# program's own lock file names it while the port is open, and is gone after the close button
# and after the window is closed with the port open. Then an instance holding the port is
# killed with SIGKILL: the next one takes the port over (its stale lock, the line's leftover
# exclusive mode) and says so.
# Usage: lock_e2e.sh PROGRAM PEER
# Needs a writable /run/lock (Debian's is open to every user; root writes any): exits 77
# (skipped) with the reason otherwise.
set -euo pipefail
program=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
lockdir=/run/lock

if [ ! -d "$lockdir" ]; then
  echo "skipped: there is no $lockdir here" >&2
  exit 77
fi
if [ ! -w "$lockdir" ]; then
  echo "skipped: $lockdir is not writable for user $(id -un)" >&2
  exit 77
fi
e2e_require xvfb-run xdotool python3

work=$(mktemp -d)
lockfile=
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null || true
  [ -z "$lockfile" ] || rm -f "$lockfile"
  rm -rf "$work"
}
trap cleanup EXIT

e2e_start_peer "$peer" "$work/peer.out"
port=$E2E_PEER_PORT
case "$port" in
  /dev/*) ;;
  *) echo "the peer printed no port below /dev: '$port'" >&2; exit 1 ;;
esac
name=${port#/dev/}
lockfile=$lockdir/LCK..${name//\//_}

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
source "$here/lib.sh"
fail() { echo "\$*" >&2; exit 1; }
# The other program: started here, so that this script reaps it when it is killed.
sleep 600 &
holder=\$!
trap 'kill \$holder 2>/dev/null || true' EXIT
printf '%10d\n' "\$holder" >"$lockfile"
e2e_launch "$program" "$work/program.out"
sleep 1
open_port() { e2e_click "\${E2E_OPEN[@]}"; }
close_port() { e2e_click "\${E2E_CLOSE[@]}"; }
lock_pid() { [ -f "$lockfile" ] && tr -d ' \n' <"$lockfile"; }

e2e_type_port "$port"

# Held by a live process: refused, and the reason names it.
open_port
notice=\$(timeout 10 xdotool search --sync --onlyvisible --name "^Notice\$" | head -n 1)
expected="kx620m: Open Failed! $port: in use by process \$holder (sleep), which holds $lockfile"
grep -qxF "\$expected" "$work/program.out" || fail "no line '\$expected' on standard error"
[ "\$(lock_pid)" = "\$holder" ] || fail "the holder's lock file changed: '\$(lock_pid)'"
e2e_close_window "\$notice"
sleep 0.5

# The holder is gone: its lock is stale, and the port opens with a lock of our own.
kill \$holder
wait \$holder 2>/dev/null || true
open_port
sleep 0.5
[ "\$(lock_pid)" = "\$app" ] || fail "while open, the lock file holds '\$(lock_pid)', not \$app"
[ "\$(cat "$lockfile")" = "\$(printf '%10d' "\$app")" ] || fail "the lock file is not in the UUCP form"
close_port
[ ! -e "$lockfile" ] || fail "the lock file is still there after the close"

# Closing the window with the port open removes it too.
open_port
sleep 0.5
[ "\$(lock_pid)" = "\$app" ] || fail "reopened, the lock file holds '\$(lock_pid)'"
e2e_close_and_expect_success "\$window" \$app
[ ! -e "$lockfile" ] || fail "the lock file is still there after the program ended"

# Killed while it holds the port: its lock file stays, naming a process that is gone, and so
# does the line's exclusive mode, since the peer keeps the pseudo-terminal up. The next start
# takes the port over and says so on standard error.
e2e_launch "$program" "$work/killed.out"
e2e_type_port "$port"
open_port
sleep 0.5
killed=\$app
[ "\$(lock_pid)" = "\$killed" ] || fail "the instance to kill holds no lock: '\$(lock_pid)'"
kill -KILL \$killed
wait \$killed 2>/dev/null || true
[ "\$(lock_pid)" = "\$killed" ] || fail "the killed instance's lock file is gone: '\$(lock_pid)'"
# Whether the line is in exclusive mode: root opens it and asks; anyone else is refused the
# open (EBUSY), which says the same.
python3 - "$port" <<'EXCLUSIVE' || fail "the killed instance's exclusive mode is not on the line"
import errno, fcntl, os, struct, sys
try:
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
except OSError as e:
    sys.exit(0 if e.errno == errno.EBUSY else 1)
sys.exit(0 if struct.unpack("i", fcntl.ioctl(fd, 0x80045440, struct.pack("i", 0)))[0] else 1)
EXCLUSIVE
e2e_launch "$program" "$work/program.out"
e2e_type_port "$port"
open_port
sleep 0.5
if [ "\$(id -u)" -ne 0 ]; then
  # Only root may open a line in exclusive mode, so only root can clear a leftover one: the
  # open is refused, saying why and what to do, and the stale lock file is left alone.
  notice=\$(timeout 10 xdotool search --sync --onlyvisible --name "^Notice\$" | head -n 1)
  expected="kx620m: Open Failed! $port: exclusive mode left on the line by a program that ended (no process has it open); only root can clear it: unplug and plug in the adapter, or ask the administrator"
  grep -qxF "\$expected" "$work/program.out" || fail "no line '\$expected' on standard error"
  e2e_close_window "\$notice"
  sleep 0.5
  e2e_close_and_expect_success "\$window" \$app
  echo "note: the takeover of a leftover exclusive mode needs root; as $(id -un) the refusal was checked"
  exit 0
fi
[ "\$(lock_pid)" = "\$app" ] || fail "after the kill, the lock file holds '\$(lock_pid)', not \$app"
grep -qxF "kx620m: $port: exclusive mode left on the line by a program that ended (no process has it open): cleared to take the port" "$work/program.out" ||
  fail "the takeover of the leftover exclusive mode was not said"
grep -qxF "kx620m: $port: removed the lock file of process \$killed, which has ended: $lockfile" "$work/program.out" ||
  fail "the removal of the killed instance's lock file was not said"
! grep -q "Open Failed!" "$work/program.out" || fail "the open failed"
e2e_close_and_expect_success "\$window" \$app
[ ! -e "$lockfile" ] || fail "the lock file is still there after the program ended"
DRIVE
e2e_drive "$work" "the lock test"
echo "1 passed, 0 failed"
