#!/usr/bin/env bash
# SIGTERM while the transcript is written into a FIFO that a process holds open and never
# reads: the built program in a real X server (Xvfb), its port flooded by the far end, must end
# within the bound with exit code 0 and the line given back, give the pending write up and say
# so on standard error. Three states:
#   capture  a capture to the FIFO whose writer waits on the full pipe (the signal comes a
#            quarter of a second after the capture began);
#   full     the same after the capture's queue reached its bound (the capture stopped itself);
#   save     Save… of the transcript into the FIFO, its write waiting.
# Usage: stalled_file_e2e.sh PROGRAM [BOUND_MS [capture|full|save]]
#
# The transcript window is driven with synthetic keys: Ctrl+T opens it with the focus on
# "Capture to file…" (three Tabs on: Save…); the file dialog takes the typed path, and Alt+Y
# answers its question whether to replace what exists.
set -euo pipefail
program=$1
bound_ms=${2:-1000}
state=${3:-capture}
case "$state" in
  capture | full | save) ;;
  *) echo "unknown state '$state': capture, full or save" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
e2e_require xvfb-run xdotool python3

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

mkfifo "$work/fifo"
# A reader that never reads: held open read-write, so that the open finds a reader.
(exec 3<>"$work/fifo"; sleep 600) &
python3 "$here/flood_line.py" serve "$work" &
for _ in $(seq 100); do [ -e "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port" 2>/dev/null || true)
[ -n "$port" ] || { echo "the flooding peer offered no port" >&2; exit 1; }

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
source "$here/lib.sh"
e2e_launch "$program" "$work/program.out"
sleep 1
e2e_type_port "$port"
e2e_click "\${E2E_OPEN[@]}"
sent() { cat "$work/sent" 2>/dev/null || echo 0; }
for _ in \$(seq 200); do [ "\$(sent)" -ge 1048576 ] && break; sleep 0.1; done
[ "\$(sent)" -ge 1048576 ] || { echo "the window read only \$(sent) bytes of the flood" >&2; exit 1; }
# The keys go to the window under the pointer (no window manager): the main window, then the
# transcript window, which opens at the screen's corner.
xdotool mousemove 300 300
xdotool key ctrl+t
timeout 10 xdotool search --sync --onlyvisible --name "Transcript" >/dev/null
sleep 0.5
[ "$state" = save ] && xdotool key Tab Tab Tab
xdotool key space
timeout 10 xdotool search --sync --onlyvisible --name "Save As" >/dev/null
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 5 "$work/fifo"
xdotool key Return
sleep 0.5
xdotool key alt+y
# The write has begun once the FIFO holds bytes (a slow build may take a while to get there);
# then the writer is soon blocked on the full pipe.
fifo_holds_bytes() {
  python3 -c 'import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
queued = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\\0" * 4))[0]
sys.exit(0 if queued > 0 else 1)' "$work/fifo"
}
# A bound, not a measure: a machine busy with other builds starts the program slowly.
for _ in \$(seq 300); do fifo_holds_bytes && break; sleep 0.1; done
fifo_holds_bytes || { echo "nothing was written into the FIFO" >&2; exit 1; }
case "$state" in
  capture | save) sleep 0.25 ;;
  full) sleep 4 ;;  # 16 MB of lines at the flood's rate
esac
e2e_terminate_and_time \$app "$work/result"
DRIVE
e2e_drive "$work"

read -r code took_ms <"$work/result"
what=capture
[ "$state" = save ] && what=save
echo "SIGTERM with the $what's write into a FIFO nobody reads ($state): exit code $code after $took_ms ms"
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
if ! grep -q "kx620m: gave up writing the $what to $work/fifo" "$work/program.out"; then
  echo "the given-up write was not reported on standard error; the program said:" >&2
  cat "$work/program.out" >&2
  failed=1
fi
if ! python3 "$here/flood_line.py" released "$port" "$work"; then
  failed=1
fi
[ "$failed" = 0 ] || exit 1
echo "1 passed, 0 failed"
