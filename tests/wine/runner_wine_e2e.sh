#!/usr/bin/env bash
# kx620m-run.exe under Wine, a console program: against the test peer (the Linux build of
# tools/kx_peer) on COM5 of the Wine prefix, each exit code reaches the shell that started it:
# 0 every reply as expected, 1 a wrong reply (the peer replaying a session that answered
# otherwise), 2 a script error, 3 a port that is not there.
# Usage: runner_wine_e2e.sh WINE_RUN RUNNER.exe PEER
set -euo pipefail
wine_run=$1
runner=$2
peer=$3
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# wine-run's environment (the prefix, Qt's DLLs, the modem-line aid); the runner run directly so
# that its exit code is the one seen.
# shellcheck source=/dev/null
source <("$wine_run" --host bash -c 'declare -px WINEPREFIX WINEPATH WINEDEBUG WINEDLLOVERRIDES KX_WINE KX_WINE_PRELOAD')
winepath_of() { local p=$1; echo "Z:${p//\//\\}"; }

start_peer() {
  "$peer" "$@" >"$work/peer.out" 2>&1 &
  peer_pid=$!
  for _ in $(seq 100); do grep -q "port box:" "$work/peer.out" && break; sleep 0.1; done
  port=$(sed -n 's/.*port box: //p' "$work/peer.out")
  [ -n "$port" ] || { echo "the peer printed no port" >&2; exit 1; }
  ln -sfn "$port" "$WINEPREFIX/dosdevices/com5"
}

expect_exit() {
  local want=$1
  shift
  set +e
  LD_PRELOAD=$KX_WINE_PRELOAD timeout 60 "$KX_WINE" "$runner" "$@" >"$work/run.out" 2>&1
  local code=$?
  set -e
  if [ "$code" != "$want" ]; then
    echo "FAIL: kx620m-run $* exited $code, not $want:" >&2
    cat "$work/run.out" "$work/peer.out" >&2
    exit 1
  fi
  echo "ok: exit $want"
}

printf 'disk-test\nexpect 71 00 within 500ms\nopen /A.TXT\nexpect 64 06 within 500ms\n' >"$work/check.kxs"
script=$(winepath_of "$work/check.kxs")

start_peer
expect_exit 0 "$script" --port COM5
grep -q 'frame 0x64 (open) len 6: "/A.TXT"' "$work/peer.out" || { cat "$work/peer.out"; exit 1; }
kill "$peer_pid"

cat >"$work/wrong.log" <<'LOG'
12:00:00.000  → 测试U盘是否连接:  3A 71 00
12:00:00.010  ←  113 1   +5 ms
LOG
start_peer --replay "$work/wrong.log"
expect_exit 1 "$script" --port COM5
grep -q 'wrong at byte 2: expected 00, got 01' "$work/run.out" || { cat "$work/run.out"; exit 1; }
kill "$peer_pid"

printf 'read 300\n' >"$work/bad.kxs"
expect_exit 2 "$(winepath_of "$work/bad.kxs")" --port COM5
expect_exit 3 "$script" --port COM99
rm -f "$WINEPREFIX/dosdevices/com5"
