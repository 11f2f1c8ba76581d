#!/usr/bin/env python3
"""kx620m-run under load, beside the same check written with pyserial. Figures, not pass/fail.

    /usr/bin/python3 bench/runner_bench.py build/release/src/runner/kx620m-run \
        [--stations 32] [--rate 100] [--seconds 60] [--flat-stations 64] [--flat-commands 2000]

Phase 1: STATIONS stations, each a pseudo-terminal whose far end (a peer process of this
script) answers every frame with its code and length byte, paced at about RATE commands a
second for SECONDS: the frames the peers saw that were not the script's, the runner's CPU per
station (its own rusage over the wall time), the gaps between the bytes of a frame as the peer
saw them against the 1 ms pace, the commands a second reached.
Phase 2: the same check as a pyserial script (a thread per port, a byte at a time with a 1 ms
sleep, read the two reply bytes): its CPU and time per command beside the runner's.
Phase 3: FLAT_STATIONS stations flat out (pace 0, no wait): commands a second per station.
With --floor PATH (build/release/bench/pacing_floor_bench), first the floor: the same paced
check by threads that do nothing but write, sleep and poll, the least such a station costs here.
The peers run in a process of their own, so neither side's CPU counts theirs.
"""
import argparse
import json
import os
import resource
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

FRAME = bytes([0x3A, 0x71, 0x00])
REPLY = bytes([0x71, 0x00])


def peer_main(count):
    """The far ends: COUNT ptys; answers each frame; at SIGTERM prints what it saw as JSON."""
    masters = []
    for _ in range(count):
        master, slave = os.openpty()
        tty.setraw(master)
        masters.append((master, slave, os.ttyname(slave)))
    print(json.dumps([m[2] for m in masters]), flush=True)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    pending = {m[0]: b"" for m in masters}
    frames = {m[0]: 0 for m in masters}
    wrong = {m[0]: 0 for m in masters}
    last_byte = {}
    gaps = []  # microseconds between the bytes of one frame
    while not stop:
        try:
            ready, _, _ = select.select(list(pending), [], [], 0.2)
        except InterruptedError:
            continue
        now = time.monotonic_ns()
        for fd in ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                continue
            buf = pending[fd]
            for i, b in enumerate(data):
                if buf:  # inside a frame: the gap since its previous byte
                    gaps.append((now - last_byte[fd]) / 1000 if i == 0 else 0.0)
                buf += bytes([b])
                last_byte[fd] = now
                if len(buf) >= 3 and len(buf) == 3 + buf[2]:
                    frames[fd] += 1
                    if buf != FRAME:
                        wrong[fd] += 1
                    try:
                        os.write(fd, bytes([buf[1], buf[2]]))
                    except OSError:
                        pass
                    buf = b""
                elif buf[0] != 0x3A:
                    wrong[fd] += 1
                    buf = b""
            pending[fd] = buf
    print(json.dumps({"frames": sum(frames.values()), "wrong": sum(wrong.values()),
                      "gaps": gaps[-200000:]}), flush=True)


class Peers:
    def __init__(self, count):
        self.proc = subprocess.Popen([sys.executable, __file__, "--peer", str(count)],
                                     stdout=subprocess.PIPE, text=True)
        self.ports = json.loads(self.proc.stdout.readline())

    def finish(self):
        self.proc.send_signal(signal.SIGTERM)
        out = json.loads(self.proc.stdout.readline())
        self.proc.wait()
        return out


def run_runner(runner, ports, script_text, workdir):
    script = os.path.join(workdir, "bench.kxs")
    with open(script, "w", encoding="utf-8") as f:
        f.write(script_text)
    stations = os.path.join(workdir, "stations.txt")
    with open(stations, "w", encoding="utf-8") as f:
        for i, p in enumerate(ports):
            f.write(f"{i + 1:02d} {p}\n")
    jsonl = os.path.join(workdir, "run.jsonl")
    start = time.monotonic()
    proc = subprocess.Popen([runner, script, "--stations", stations, "--quiet", "--jsonl", jsonl],
                            stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    checks = passed = 0
    with open(jsonl, encoding="utf-8") as f:
        for line in f:
            e = json.loads(line)
            if e.get("kind") == "checked":
                checks += 1
                passed += e["verdict"] == "pass"
    return {"exit": os.waitstatus_to_exitcode(status), "wall": wall,
            "cpu": usage.ru_utime + usage.ru_stime, "switches": usage.ru_nvcsw + usage.ru_nivcsw,
            "checks": checks, "passed": passed}


def run_pyserial(ports, commands, wait_s):
    import serial  # Debian's python3-serial

    results = []

    def station(port):
        ok = 0
        with serial.Serial(port, 9600, timeout=0.2) as s:
            for _ in range(commands):
                for b in FRAME:
                    s.write(bytes([b]))
                    time.sleep(0.001)
                ok += s.read(2) == REPLY
                if wait_s:
                    time.sleep(wait_s)
        results.append(ok)

    start_cpu = resource.getrusage(resource.RUSAGE_SELF)
    start = time.monotonic()
    threads = [threading.Thread(target=station, args=(p,)) for p in ports]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - start
    end_cpu = resource.getrusage(resource.RUSAGE_SELF)
    cpu = (end_cpu.ru_utime - start_cpu.ru_utime) + (end_cpu.ru_stime - start_cpu.ru_stime)
    return {"wall": wall, "cpu": cpu, "checks": len(ports) * commands, "passed": sum(results)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("runner", nargs="?")
    ap.add_argument("--peer", type=int)
    ap.add_argument("--stations", type=int, default=32)
    ap.add_argument("--rate", type=float, default=100)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--wait-ms", type=float, default=6.0,
                    help="the script's wait after each reply (about 10 ms a command with 6)")
    ap.add_argument("--flat-stations", type=int, default=64)
    ap.add_argument("--flat-commands", type=int, default=2000)
    ap.add_argument("--no-pyserial", action="store_true")
    ap.add_argument("--floor", help="pacing_floor_bench, run first with the same stations and rate")
    a = ap.parse_args()
    if a.peer:
        return peer_main(a.peer)
    workdir = tempfile.mkdtemp()
    commands = int(a.rate * a.seconds)
    paced = (f"pace 1ms\nrepeat {commands}\n  disk-test\n  expect 71 00 within 200ms\n"
             f"  wait {a.wait_ms}ms\nend\n")

    print(f"# {a.stations} stations, {commands} commands each (about {a.rate:g}/s for {a.seconds:g} s)")
    if a.floor:
        peers = Peers(a.stations)
        start = time.monotonic()
        out = subprocess.run([a.floor, str(commands)] + peers.ports, capture_output=True,
                             text=True, check=True).stdout.split()
        wall = time.monotonic() - start
        seen = peers.finish()
        right, cpu, switches = int(out[0]), float(out[1]), int(out[2])
        print(f"floor: {right}/{a.stations * commands} replies right, {seen['wrong']} frames wrong, "
              f"{right / wall / a.stations:.1f} commands/s per station, "
              f"{100 * cpu / wall / a.stations:.2f} % of a core per station, "
              f"{1e3 * cpu / max(right, 1):.3f} ms CPU per command, "
              f"{switches / max(right, 1):.1f} context switches per command")
    peers = Peers(a.stations)
    r = run_runner(a.runner, peers.ports, paced, workdir)
    seen = peers.finish()
    gaps = [g for g in seen["gaps"] if g > 0]
    dev = [abs(g - 1000) for g in gaps]
    per_station_cpu = 100 * r["cpu"] / r["wall"] / a.stations
    print(f"runner: exit {r['exit']}, {r['passed']}/{r['checks']} checks passed, "
          f"{seen['frames']} frames seen, {seen['wrong']} wrong")
    print(f"runner: {r['checks'] / r['wall'] / a.stations:.1f} commands/s per station, "
          f"CPU {100 * r['cpu'] / r['wall']:.1f} % of a core in all, {per_station_cpu:.2f} % per station, "
          f"{1e3 * r['cpu'] / max(r['checks'], 1):.3f} ms CPU per command, "
          f"{1e3 * r['wall'] / max(commands, 1):.2f} ms per command, "
          f"{r['switches'] / max(r['checks'], 1):.1f} context switches per command")
    if gaps:
        q = statistics.quantiles(gaps, n=20)
        print(f"pacing: gap between a frame's bytes p50 {statistics.median(gaps) / 1000:.3f} ms, "
              f"p95 {q[18] / 1000:.3f} ms; |gap - 1 ms| p50 {statistics.median(dev) / 1000:.3f} ms; "
              f"{len(seen['gaps']) - len(gaps)} of {len(seen['gaps'])} gaps 0 (bytes read together)")

    if not a.no_pyserial:
        peers = Peers(a.stations)
        p = run_pyserial(peers.ports, commands, a.wait_ms / 1000)
        seen = peers.finish()
        print(f"pyserial: {p['passed']}/{p['checks']} replies right, {seen['frames']} frames seen, "
              f"{seen['wrong']} wrong")
        print(f"pyserial: {p['checks'] / p['wall'] / a.stations:.1f} commands/s per station, "
              f"CPU {100 * p['cpu'] / p['wall']:.1f} % of a core in all, "
              f"{100 * p['cpu'] / p['wall'] / a.stations:.2f} % per station, "
              f"{1e3 * p['cpu'] / max(p['checks'], 1):.3f} ms CPU per command, "
              f"{1e3 * p['wall'] / max(commands, 1):.2f} ms per command")

    if a.flat_stations:
        flat = (f"pace 0\nrepeat {a.flat_commands}\n  disk-test\n  expect 71 00 within 500ms\nend\n")
        peers = Peers(a.flat_stations)
        r = run_runner(a.runner, peers.ports, flat, workdir)
        seen = peers.finish()
        print(f"# {a.flat_stations} stations flat out, {a.flat_commands} commands each")
        print(f"runner: exit {r['exit']}, {r['passed']}/{r['checks']} passed, {seen['wrong']} frames wrong, "
              f"{r['checks'] / r['wall'] / a.flat_stations:.1f} commands/s per station, "
              f"CPU {100 * r['cpu'] / r['wall']:.1f} % of a core")


if __name__ == "__main__":
    main()
