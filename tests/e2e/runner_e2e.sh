#!/bin/bash
# kx620m-run end to end, against test peers on pseudo-terminals: every exit code from a real
# fault, many stations at once byte for byte, and SIGTERM during a run.
# Usage: runner_e2e.sh RUNNER PEER SCENARIO   (SCENARIO: codes, stations, sigterm)
set -euo pipefail
runner=$1
peer=$2
scenario=$3
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

# Starts a peer (with any arguments) and sets port to its pty and peer_pid to its process.
start_peer() {
  local out=$1
  shift
  "$peer" "$@" >"$out" 2>&1 &
  peer_pid=$!
  pids+=("$peer_pid")
  local _
  for _ in $(seq 100); do grep -q "port box:" "$out" && break; sleep 0.05; done
  port=$(sed -n 's/.*port box: //p' "$out")
  [ -n "$port" ] || fail "the peer printed no port"
}

# Runs the runner with a bound; sets code to its exit status.
run() {
  local name=$1
  shift
  set +e
  timeout 60 "$runner" "$@" >"$work/$name.out" 2>"$work/$name.err"
  code=$?
  set -e
}

expect_code() {
  [ "$code" = "$1" ] || fail "$2: exit $code, not $1"
}

cat >"$work/check.kxs" <<'EOF'
# The default peer answers a frame with its code and its length byte.
timeout 300ms
test "disk"
  disk-test
  expect 71 00 within 500ms
end
test "file"
  open /${station}.TXT
  expect 64 07 within 500ms
  write "hi ${station}"
  expect 7C 06
  close
  expect 67 ??
end
EOF

case $scenario in
codes)
  # 0: every reply as expected.
  start_peer "$work/peer.out"
  run pass "$work/check.kxs" --port "$port" --junit "$work/pass.xml"
  expect_code 0 "a good module"
  grep -q "0 failed, 0 not run" "$work/pass.out" || fail "no summary"
  grep -q 'frame 0x64 (open) len 7: "/01.TXT"' "$work/peer.out" || fail "the peer saw no open"

  # The transcript of that run, as the capture writes it, back into a script, which passes
  # against a peer that replays the same transcript.
  run recorded "$work/check.kxs" --port "$port" --transcripts "$work/transcripts"
  expect_code 0 "a run with its transcript"
  grep -q '→ 打开文件  3A 64 07 2F 30 31 2E 54 58 54$' "$work/transcripts/01.log" ||
    fail "the transcript lacks the open"
  run convert --from-transcript "$work/transcripts/01.log"
  expect_code 0 "--from-transcript"
  cp "$work/convert.out" "$work/recorded.kxs"
  grep -qx 'open /01.TXT' "$work/recorded.kxs" || fail "the open not named"
  grep -qx 'write hi 01' "$work/recorded.kxs" || fail "the write not named"
  start_peer "$work/replayed.out" --replay "$work/transcripts/01.log"
  run replayed "$work/recorded.kxs" --port "$port"
  expect_code 0 "the recorded script against the replayed session"
  kill "$peer_pid"

  # 1: a module that answers wrong: the peer replays a session whose open was answered 64 08.
  cat >"$work/wrong.log" <<'EOF'
12:00:00.000  → 测试U盘是否连接:  3A 71 00
12:00:00.010  ←  113 0   +5 ms
12:00:00.100  → 打开文件  3A 64 07 2F 30 31 2E 54 58 54
12:00:00.110  ←  100 8   +5 ms
EOF
  start_peer "$work/replay.out" --replay "$work/wrong.log"
  run wrong "$work/check.kxs" --port "$port" --jsonl "$work/wrong.jsonl"
  expect_code 1 "a wrong reply"
  grep -q 'wrong at byte 2: expected 07, got 08 (line 9)' "$work/wrong.out" || fail "the wrong byte not named"
  grep -q '"verdict":"wrong"' "$work/wrong.jsonl" || fail "no wrong verdict in the JSON Lines"
  # The replayed write gets no answer: short.
  grep -q 'short: 0 of 2 bytes' "$work/wrong.out" || fail "no short reply"
  kill "$peer_pid"

  # 2: a script error, named by line and column, and nothing opened.
  printf 'disk-test\nread 300\n' >"$work/bad.kxs"
  start_peer "$work/untouched.out"
  run bad "$work/bad.kxs" --port "$port"
  expect_code 2 "a script error"
  grep -q 'bad.kxs:2:6: read: Out of range: 300 (0 to 255)' "$work/bad.err" || fail "the error not located"
  sleep 0.2
  ! grep -q '^frame' "$work/untouched.out" || fail "a frame went out despite the error"
  run usage --port "$port"
  expect_code 2 "no script"

  # 3: a port that is not there.
  run missing "$work/check.kxs" --port /dev/kx-no-such-port
  expect_code 3 "a missing port"
  grep -q 'Open Failed!' "$work/missing.out" || fail "the open failure not said"

  # 3: a port another program holds (another run, waiting on it).
  printf 'disk-test\nwait 3s\n' >"$work/hold.kxs"
  "$runner" "$work/hold.kxs" --port "$port" >"$work/holder.out" 2>&1 &
  holder=$!
  pids+=("$holder")
  for _ in $(seq 100); do grep -q 'opened' "$work/holder.out" && break; sleep 0.05; done
  run held "$work/check.kxs" --port "$port"
  expect_code 3 "a port in use"
  grep -q 'in use' "$work/held.out" || fail "the holder not named"
  wait "$holder" || fail "the holder's run failed"

  # 3: the module's side goes away mid-run.
  printf 'repeat 200\n  disk-test\n  expect 71 00\n  wait 10ms\nend\n' >"$work/long.kxs"
  start_peer "$work/dying.out"
  "$runner" "$work/long.kxs" --port "$port" >"$work/dies.out" 2>"$work/dies.err" &
  run_pid=$!
  pids+=("$run_pid")
  sleep 0.5
  kill -KILL "$peer_pid"
  set +e
  wait "$run_pid"
  code=$?
  set -e
  expect_code 3 "a peer killed mid-run"
  # The read or the next write meets the hang-up first, as it happens.
  grep -Eq '✕ (ReadFile Error|Send Failed)!' "$work/dies.out" || fail "the link's failure not said"
  ;;

stations)
  # 32 stations at once, each byte for byte what its script says.
  : >"$work/stations.txt"
  for n in $(seq -w 1 32); do
    start_peer "$work/peer$n.out"
    echo "$n $port" >>"$work/stations.txt"
  done
  cat >"$work/many.kxs" <<'EOF'
repeat 20
  open /${station}.TXT
  expect 64 07
  read 16
  expect 7B 01
  seek 0x1000
  expect 7A 04
end
EOF
  run many "$work/many.kxs" --stations "$work/stations.txt" --quiet --junit "$work/many.xml"
  expect_code 0 "32 stations"
  grep -q '^32 passed, 0 failed, 0 not run' "$work/many.out" || fail "not every station passed"
  for n in $(seq -w 1 32); do
    expected=""
    for _ in $(seq 20); do
      expected+="frame 0x64 (open) len 7: \"/$n.TXT\""$'\n'
      expected+="frame 0x7B (read) len 1: 10"$'\n'
      expected+="frame 0x7A (seek) len 4: 00 00 10 00"$'\n'
    done
    got=$(grep '^frame' "$work/peer$n.out")
    [ "$got" = "${expected%$'\n'}" ] || fail "station $n's peer saw other frames: $(head -3 <<<"$got")"
  done
  [ "$(grep -c '<testsuite ' "$work/many.xml")" = 32 ] || fail "not a suite per station"
  ;;

sigterm)
  # SIGTERM during a run: the ports given back, exit 130, the reports whole for what ran.
  start_peer "$work/peer.out"
  printf 'test "long"\nrepeat 500\n  disk-test\n  expect 71 00\n  wait 5ms\nend\nend\n' >"$work/long.kxs"
  "$runner" "$work/long.kxs" --port "$port" --jsonl "$work/run.jsonl" --junit "$work/run.xml" \
    >"$work/run.out" 2>"$work/run.err" &
  run_pid=$!
  pids+=("$run_pid")
  sleep 0.7
  name=${port#/dev/}
  lock=/run/lock/LCK..${name//\//_}
  kill -TERM "$run_pid"
  set +e
  wait "$run_pid"
  code=$?
  set -e
  expect_code 130 "SIGTERM"
  [ ! -e "$lock" ] || fail "the lock file $lock is left"
  python3 - "$work/run.jsonl" "$work/run.xml" <<'EOF' || fail "the reports are not whole"
import json, sys, xml.etree.ElementTree as ET
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "a half line"
kinds = [json.loads(l)["kind"] for l in lines[:-1]]
assert "checked" in kinds and kinds[-2:] == ["finished", "summary"], kinds[-3:]
suites = ET.parse(sys.argv[2]).getroot().findall("testsuite")
assert len(suites) == 1 and suites[0].find("testcase").get("name") == "long"
EOF
  grep -q 'interrupted' "$work/run.out" || fail "the station not said interrupted"
  # The port opens again at once.
  printf 'disk-test\nexpect 71 00\n' >"$work/again.kxs"
  run again "$work/again.kxs" --port "$port"
  expect_code 0 "the port after SIGTERM"
  ;;

*)
  echo "unknown scenario $scenario" >&2
  exit 2
  ;;
esac
echo "ok: $scenario"
