#!/usr/bin/env bash
# The Windows build's network port against the Linux ser2net, under Wine (which uses the host's
# network): a line that echoes every byte (socat: a pty joined to cat), ser2net in front of it
# with a telnet(rfc2217) and a raw tcp accepter on 127.0.0.1, ports below 32768 found free, then
# the Windows test program told their URLs.
#   ser2net_under_wine.sh WINE-RUN TEST.exe
set -euo pipefail
wine_run=$1
program=$2
if ! command -v ser2net >/dev/null || ! command -v socat >/dev/null; then
  echo "ser2net_under_wine: ser2net or socat not installed: skipped"
  exit 0
fi
dir=$(mktemp -d /tmp/kx-ser2net-wine-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

socat PTY,link="$dir/line",raw,echo=0 EXEC:cat &
pids+=($!)
for _ in $(seq 100); do [ -e "$dir/line" ] && break; sleep 0.05; done
line=$(readlink -f "$dir/line")

port=$(python3 - <<'PY'
import random, socket
for _ in range(50):
    base = random.randrange(20000, 32000, 2)
    try:
        for p in (base, base + 1):
            s = socket.socket(); s.bind(("127.0.0.1", p)); s.close()
        print(base); break
    except OSError:
        pass
PY
)
cat >"$dir/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$line,9600n81,local
  options:
    max-connections: 1
    chardelay: false
connection: &tcp
  accepter: tcp,127.0.0.1,$((port + 1))
  connector: serialdev,$line,9600n81,local
  options:
    max-connections: 1
    chardelay: false
YAML
ser2net -n -u -c "$dir/ser2net.yaml" >"$dir/ser2net.log" 2>&1 &
pids+=($!)
listening() { grep -qi ":$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }
for _ in $(seq 100); do listening "$port" && listening $((port + 1)) && break; sleep 0.05; done

KX_SER2NET_RFC2217="rfc2217://127.0.0.1:$port" KX_SER2NET_TCP="tcp://127.0.0.1:$((port + 1))" \
  "$wine_run" "$program" --gtest_filter='Ser2netElsewhere.*'
