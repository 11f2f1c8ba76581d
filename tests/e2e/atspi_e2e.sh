#!/usr/bin/env bash
# The built program on a real accessibility bus, as a screen reader meets it: an AT-SPI
# listener (atspi_listener.py) hears each status the operator is left with as a notification
# in the status bar, the kind of event Orca speaks without the focus being there; then it
# checks the tree: the window a frame, no hidden controls, the link a link with an action, no
# closed list's item claiming the focus. Driven against the test peer: open its port with
# Enter in the port box, press 打开文件 with its box untouched (nothing may reach the peer),
# close, and fail to open a port that does not exist (the status line says "Open Failed" once
# the notice is closed).
# Skips (exit 77), saying why, where the accessibility bus or its Python bindings are missing.
# Usage: atspi_e2e.sh PROGRAM PEER
set -euo pipefail
program=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
e2e_require xvfb-run xdotool

launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "skipped: no $launcher (the at-spi2-core package)"; exit 77; }
# Debian's Python, where python3-pyatspi installs, before any other on the path.
python=$(command -v /usr/bin/python3 || command -v python3)
"$python" -c 'import pyatspi' 2>/dev/null ||
  { echo "skipped: $python has no pyatspi (the python3-pyatspi package)"; exit 77; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
e2e_start_peer "$peer" "$work/peer.out"

cat >"$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -euo pipefail
# shellcheck source=lib.sh
source "$here/lib.sh"
# The accessibility bus as a desktop session starts it; Qt bridges to it when told to.
"$launcher" --launch-immediately >"$work/bus.out" 2>&1 &
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$python" "$here/atspi_listener.py" "Receiving Data..." \
  "Nothing sent: type the file path first" "Port is Closed!" "Open Failed" >"$work/listener.out" 2>&1 &
listener=\$!
for _ in \$(seq 100); do grep -q '^ready\|^skipped' "$work/listener.out" && break; sleep 0.1; done
if grep -q '^skipped' "$work/listener.out"; then
  wait \$listener || true
  touch "$work/skipped"
  exit 0
fi
grep -q '^ready' "$work/listener.out" || { echo "the listener never got ready" >&2; exit 1; }

e2e_launch "$program" "$work/program.out"
sleep 1
xdotool windowfocus --sync "\$window"
e2e_type_port "$E2E_PEER_PORT"
xdotool key Return                    # Enter in the port box opens the port
sleep 0.5
e2e_click "\${E2E_OPEN_FILE[@]}"      # its box still shows the hint: nothing is sent
e2e_click "\${E2E_CLOSE[@]}"
xdotool windowfocus --sync "\$window"
e2e_type_port /dev/kx620m-no-such-port
xdotool key Return                    # fails: a notice, "Open Failed" once it is closed
notice=\$(timeout 30 xdotool search --sync --onlyvisible --name '^Notice\$' | head -n 1)
e2e_close_window "\$notice"

code=0
timeout 120 tail --pid=\$listener -f /dev/null || true
wait \$listener || code=\$?
kill -0 \$app                         # still running
e2e_close_and_expect_success "\$window" \$app
exit \$code
DRIVE
chmod +x "$work/drive.sh"
if ! e2e_under_xvfb "$work/drive.sh"; then
  echo "the listener said:" >&2
  cat "$work/listener.out" >&2 || true
  echo "the program said:" >&2
  cat "$work/program.out" >&2 || true
  exit 1
fi
if [ -e "$work/skipped" ]; then
  sed -n 's/^skipped: /skipped: /p' "$work/listener.out"
  exit 77
fi
cat "$work/listener.out"
# The hint never reached the module.
e2e_expect_frames "$work" ""
echo "1 passed, 0 failed"
