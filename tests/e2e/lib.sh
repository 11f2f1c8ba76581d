# Shared pieces of the end-to-end scripts: the built program in a real X server (Xvfb),
# driven by synthetic input (xdotool). Sourced by the scripts and by the drive scripts they
# run under Xvfb.
# shellcheck shell=bash disable=SC2034 # the points, app and window are for those scripts
#
# There is no window manager under Xvfb, so the window's client area stands at its layout
# position (224,131) and the points below are screen points inside its controls.

E2E_PORT_BOX=(760 251)    # ComboBox1
E2E_OPEN=(696 431)        # 打开串口 (btnOpenCom)
E2E_CLOSE=(808 431)       # 关闭串口 (BitBtn3)
E2E_DISK_TEST=(400 155)   # 测试U盘 (BitBtn1)
E2E_VERSION=(288 155)     # 版本号 (BitBtn10)
E2E_OPEN_FILE_BOX=(404 205)  # Edit1
E2E_OPEN_FILE=(568 208)   # 打开文件 (BitBtn2)

# Fails at once, saying so, when a tool the script needs is missing.
e2e_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup --test installs it)" >&2; exit 1; }
  done
}

# Starts the test peer in the background with its output in OUTFILE, and sets E2E_PEER_PORT
# to the pseudo-terminal it offers. Usage: e2e_start_peer PEER OUTFILE
e2e_start_peer() {
  "$1" >"$2" 2>&1 &
  local _
  for _ in $(seq 100); do grep -q "port box:" "$2" && break; sleep 0.1; done
  E2E_PEER_PORT=$(sed -n 's/.*port box: //p' "$2")
  [ -n "$E2E_PEER_PORT" ] || { echo "the peer printed no port" >&2; exit 1; }
}

# Runs a drive script under a fresh Xvfb with a bound on the whole run, with a session bus as
# on a desktop (Qt then starts its D-Bus thread too).
e2e_under_xvfb() {
  e2e_require dbus-run-session
  timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" "$@"
}

# Runs the drive script WORK/drive.sh under Xvfb; when it fails, says so with what the program
# wrote to WORK/program.out, and ends the script. Usage: e2e_drive WORK [WHAT FAILED]
e2e_drive() {
  chmod +x "$1/drive.sh"
  e2e_under_xvfb "$1/drive.sh" && return 0
  echo "${2:-driving the program} failed; the program said:" >&2
  cat "$1/program.out" >&2
  exit 1
}

# Fails unless the frames the peer decoded (its "frame" lines in WORK/peer.out) are exactly
# EXPECTED; says what the peer saw and what the program said. Usage: e2e_expect_frames WORK
# EXPECTED
e2e_expect_frames() {
  local got
  got=$(grep '^frame' "$1/peer.out" || true)
  [ "$got" = "$2" ] && return 0
  echo "the peer saw:" >&2
  cat "$1/peer.out" >&2
  echo "the program said:" >&2
  cat "$1/program.out" >&2
  exit 1
}

# --- for the drive scripts, under Xvfb -----------------------------------------------------

# Starts PROGRAM on the X server with its output in OUTFILE, and sets app to its pid and
# window to its main window once shown. Usage: e2e_launch PROGRAM OUTFILE
e2e_launch() {
  unset QT_QPA_PLATFORM
  "$1" >"$2" 2>&1 &
  app=$!
  window=$(e2e_main_window)
}

# The program's main window, once it is shown.
e2e_main_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "KX620M" | head -n 1
}

e2e_click() {
  xdotool mousemove "$1" "$2" click 1
  sleep 0.3
}

# Replaces the port box's text with PORT, typed.
e2e_type_port() {
  e2e_click "${E2E_PORT_BOX[@]}"
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
}

# Sends SIGTERM to the program and writes its exit code and how long it took to end, in ms,
# to RESULTFILE as "CODE MS"; a program still there after 20 s is killed (a hang guard, not
# a measure). Usage: e2e_terminate_and_time PID RESULTFILE
e2e_terminate_and_time() {
  local start code=0 guard ended
  start=$(date +%s%N)
  kill -TERM "$1"
  # The guard is a plain sleep, ended with the program: a subshell's sleep left running would
  # hold the session open for its 20 s.
  sleep 20 &
  guard=$!
  wait -n -p ended "$1" "$guard" || code=$?
  if [ "$ended" = "$guard" ]; then
    kill -KILL "$1" 2>/dev/null || true
    code=0
    wait "$1" || code=$?
  else
    kill "$guard" 2>/dev/null || true
  fi
  echo "$code $(( ($(date +%s%N) - start) / 1000000 ))" >"$2"
}

# Asks a window to close as a window manager's close button does.
e2e_close_window() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/close_window.py" "$1"
}

# Closes the program's window and waits for the program to end; fails unless it ends with
# exit code 0. Usage: e2e_close_and_expect_success WINDOW PID
e2e_close_and_expect_success() {
  e2e_close_window "$1"
  timeout 20 tail --pid="$2" -f /dev/null || { echo "the program did not end" >&2; return 1; }
  local code=0
  wait "$2" || code=$?
  [ "$code" = 0 ] || { echo "the program ended with exit code $code, not 0" >&2; return 1; }
}
