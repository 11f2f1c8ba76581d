#!/usr/bin/python3
"""A quiet line beside the serial tools our users compare us with: CPU while a line trickles.

Starts a virtual X server of its own (Xvfb) and, for each program in turn, interleaved, REPS
times: a raw pseudo-terminal, the program on it (ours: the port typed into the port box and
the open button clicked with xdotool, at the layout's points, as tests/e2e/lib.sh does;
gtkterm: `-p PTY -s 115200` on its command line), a warm-up of 3 s at 10 KB/s, then each
rate for SECONDS in writes every 2 ms of random bytes; the CPU of the program's process over
each phase from /proc/PID/stat (user + system), as % of a core. The program is then ended
with SIGTERM. Figures only; prints a Markdown table of the medians and ranges.

  peers_flood.py [--reps N] [--seconds S] NAME=KIND:COMMAND ...   (KIND: ours or gtkterm)
  e.g. peers_flood.py kx620m=ours:build/rel/src/shell/kx620m gtkterm=gtkterm:gtkterm

Needs Xvfb and xdotool (Debian packages). Run with /usr/bin/python3. gtkterm shows the bytes
as text (its hex view needs its menu); on the machine this was written on (gtkterm 1.2.1) it
did not open a pseudo-terminal at all, and the rig stops saying so rather than measure an idle
program. CuteCom needs clicks on its own controls and is not driven here.
"""
import argparse
import os
import random
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import tty

PORT_BOX = (760, 251)  # tests/e2e/lib.sh: ComboBox1
OPEN = (696, 431)  # tests/e2e/lib.sh: btnOpenCom
RATES = [("10 KB/s", 20), ("100 KB/s", 200)]  # bytes every 2 ms


def start_server():
    for number in range(150, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
        time.sleep(1)
        if server.poll() is None:
            return server, f":{number}"
    sys.exit("peers_flood: no X server could be started")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def holds(pid, path):
    """Whether process pid has path open."""
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            if os.readlink(os.path.join(fds, fd)) == path:
                return True
        except OSError:
            pass
    return False


def flood(master, per_tick, seconds, rng):
    """Writes per_tick random bytes every 2 ms for seconds."""
    tick = 0.002
    start = next_at = time.monotonic()
    while next_at - start < seconds:
        os.write(master, rng.randbytes(per_tick))
        next_at += tick
        delay = next_at - time.monotonic()
        if delay > 0:
            time.sleep(delay)


def drain(master):
    """Reads whatever the program sent back, so that nothing it writes blocks it."""
    try:
        while os.read(master, 4096):
            pass
    except BlockingIOError:
        pass


def run_one(kind, command, env, seconds, rng, home):
    master, slave = os.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    os.set_blocking(master, False)
    port = os.ttyname(slave)
    argv = shlex.split(command)
    if kind == "gtkterm":
        argv += ["-p", port, "-s", "115200"]
    program = subprocess.Popen(argv, env=dict(env, HOME=home), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        if kind == "ours":
            xdo = dict(env)
            subprocess.run(["xdotool", "mousemove", *map(str, PORT_BOX), "click", "1"], env=xdo)
            subprocess.run(["xdotool", "key", "ctrl+a"], env=xdo)
            subprocess.run(["xdotool", "type", "--delay", "10", port], env=xdo)
            subprocess.run(["xdotool", "mousemove", *map(str, OPEN), "click", "1"], env=xdo)
            time.sleep(0.5)
        if not holds(program.pid, port):
            raise SystemExit(f"peers_flood: {command} did not open {port}")
        flood(master, 20, 3, rng)
        results = {}
        for name, per_tick in RATES:
            drain(master)
            cpu0, t0 = cpu_seconds(program.pid), time.monotonic()
            flood(master, per_tick, seconds, rng)
            time.sleep(0.1)
            results[name] = 100 * (cpu_seconds(program.pid) - cpu0) / (time.monotonic() - t0)
        return results
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(5)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        os.close(master)
        os.close(slave)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("programs", nargs="+", help="NAME=KIND:COMMAND")
    args = parser.parse_args()
    programs = []
    for spec in args.programs:
        name, rest = spec.split("=", 1)
        kind, command = rest.split(":", 1)
        programs.append((name, kind, command))
    server, display = start_server()
    env = dict(os.environ, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    rng = random.Random(27)
    figures = {(name, rate): [] for name, _, _ in programs for rate, _ in RATES}
    try:
        with tempfile.TemporaryDirectory() as home:
            for _ in range(args.reps):
                for name, kind, command in programs:
                    for rate, value in run_one(kind, command, env, args.seconds, rng,
                                               home).items():
                        figures[(name, rate)].append(value)
    finally:
        server.terminate()
        server.wait()
    print("| program | " + " | ".join(f"CPU at {rate}, median [range]" for rate, _ in RATES)
          + " |")
    print("|---|" + "---|" * len(RATES))
    for name, _, _ in programs:
        cells = []
        for rate, _ in RATES:
            values = figures[(name, rate)]
            cells.append(f"{statistics.median(values):.1f} % [{min(values):.1f}–{max(values):.1f}]")
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
