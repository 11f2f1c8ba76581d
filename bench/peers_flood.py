#!/usr/bin/python3
r"""A quiet line beside the serial tools our users compare us with: CPU while a line trickles.

Starts a virtual X server of its own (Xvfb) and, for each program in turn, interleaved, REPS
times: a raw pseudo-terminal, the program on it with a HOME of the rig's own (a temporary
folder: the machine's settings do not count), a warm-up of 3 s at 10 KB/s, then each rate for
SECONDS in writes every 2 ms of random bytes; the CPU of the program's process over each phase
from /proc/PID/stat (user + system), as % of a core. The program is then ended with SIGTERM.
Figures only; prints a Markdown table of the medians and ranges, and the bytes the
pseudo-terminal refused (its reader fell behind or had let go of it: then the CPU is not that
of a reading program; the rig also stops if the program no longer holds the port at the end).

How each kind is driven, clicks with xdotool at the points of its default layout:
- ours: the port typed into the port box and the open button clicked, as tests/e2e/lib.sh does.
- cutecom (0.51): a session of ~/.config/CuteCom/CuteCom5.conf naming the port, `-s bench`;
  "Hex output" ticked, then Open.
- gtkterm (1.2.1): ~/.config/.gtktermrc naming the port (without it, a first-run dialog holds
  the start); View > Hexadecimal.
Neither peer takes a Linux pseudo-terminal for a serial port: its modem-line ioctls (TIOCMGET,
TIOCMBIC, ...) fail with ENOTTY; gtkterm takes that for a lost port and closes it at once,
CuteCom shows an error box over its view. Both run with a small LD_PRELOAD library, built
with cc at the start, that answers those ioctls as a port with DTR and RTS up would (only
those: a pty has no modem lines). gtkterm also closes the port at start because udev knows no
device for a pty (its unplug watch); SIGUSR1, its own "open the port" signal, opens it again.

  peers_flood.py [--reps N] [--seconds S] [--shots DIR] NAME=KIND:COMMAND ...
  KIND: ours, cutecom or gtkterm; --shots keeps each program's screen (XWD) after the warm-up.
  e.g. taskset -c 10-12 /usr/bin/python3 bench/peers_flood.py \
           kx620m=ours:build/rel/src/shell/kx620m cutecom=cutecom:cutecom gtkterm=gtkterm:gtkterm

taskset pins the whole rig (X server, writer and programs) to the same cores. Needs Xvfb,
xdotool and a C compiler (Debian packages). Run with /usr/bin/python3.
"""
import argparse
import contextlib
import os
import random
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import tty

RATES = [("10 KB/s", 20), ("100 KB/s", 200)]  # bytes every 2 ms
PORT_BOX = (760, 251)  # ours, tests/e2e/lib.sh: ComboBox1
OPEN = (696, 431)  # ours, tests/e2e/lib.sh: btnOpenCom
CUTECOM_HEX, CUTECOM_OPEN = (102, 640), (50, 43)
GTKTERM_VIEW, GTKTERM_HEX = (358, 12), (405, 62)

MODEM_LINES = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real)(int, unsigned long, void *);
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (!real)
        real = (int (*)(int, unsigned long, void *))dlsym(RTLD_NEXT, "ioctl");
    int result = real(fd, request, arg);
    if (result == -1 && errno == ENOTTY) {
        if (request == TIOCMGET) {
            *(int *)arg = TIOCM_DTR | TIOCM_RTS;
            return 0;
        }
        if (request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC)
            return 0;
    }
    return result;
}
"""


def build_modem_lines(folder):
    """The LD_PRELOAD library that answers a pty's modem-line ioctls."""
    source, library = os.path.join(folder, "modem_lines.c"), os.path.join(folder, "modem_lines.so")
    with open(source, "w") as f:
        f.write(MODEM_LINES)
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", library, source, "-ldl"], check=True)
    return library


def start_server(fbdir):
    for number in range(150, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp", "-fbdir", fbdir],
                                  stderr=subprocess.DEVNULL)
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
    """Writes per_tick random bytes every 2 ms for seconds; answers how many the pty refused."""
    tick = 0.002
    refused = 0
    start = next_at = time.monotonic()
    while next_at - start < seconds:
        chunk = rng.randbytes(per_tick)
        try:
            refused += len(chunk) - os.write(master, chunk)
        except BlockingIOError:
            refused += len(chunk)
        next_at += tick
        delay = next_at - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    return refused


def drain(master):
    """Reads whatever the program sent back, so that nothing it writes blocks it."""
    try:
        while os.read(master, 4096):
            pass
    except BlockingIOError:
        pass


def click(env, *points):
    for x, y in points:
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)
        time.sleep(0.3)


def write_settings(home, path, text):
    path = os.path.join(home, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def launch(kind, command, port, env, home, modem_lines):
    """The program, with its settings naming port where it reads them from a file."""
    argv = shlex.split(command)
    env = dict(env, HOME=home)
    if kind == "cutecom":
        write_settings(home, ".config/CuteCom/CuteCom5.conf",
                       f"[sessions]\nsize=1\n1\\name=bench\n1\\Device={port}\n1\\BaudRate=115200\n")
        argv += ["-s", "bench"]
    elif kind == "gtkterm":
        write_settings(home, ".config/.gtktermrc", f"[default]\nport = {port}\nspeed = 115200\n")
    if kind != "ours":
        env["LD_PRELOAD"] = modem_lines
    return subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def open_port(kind, program, port, env):
    """Once its window shows: the port opened, what arrives shown (in hex where it can)."""
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid)],
                   env=env, stdout=subprocess.DEVNULL, timeout=30)
    time.sleep(1)  # its layout settled, its start-up done
    if kind == "ours":
        click(env, PORT_BOX)
        subprocess.run(["xdotool", "key", "ctrl+a"], env=env)
        subprocess.run(["xdotool", "type", "--delay", "10", port], env=env)
        click(env, OPEN)
    elif kind == "cutecom":
        click(env, CUTECOM_HEX, CUTECOM_OPEN)
    elif kind == "gtkterm":
        program.send_signal(signal.SIGUSR1)
        click(env, GTKTERM_VIEW, GTKTERM_HEX)
    deadline = time.monotonic() + 3
    while not holds(program.pid, port):
        if time.monotonic() > deadline:
            raise SystemExit(f"peers_flood: {program.args[0]} did not open {port}")
        time.sleep(0.1)


def stop(kind, program, port):
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(5)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    if kind == "cutecom":  # ended by a signal, it leaves its lock file behind
        with contextlib.suppress(FileNotFoundError):
            os.remove("/var/lock/LCK.." + port.removeprefix("/dev/").replace("/", "_"))


def run_one(kind, command, env, seconds, rng, home, modem_lines, shot):
    """CPU per rate, as % of a core, and the bytes the pty refused."""
    master, slave = os.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    os.set_blocking(master, False)
    port = os.ttyname(slave)
    program = launch(kind, command, port, env, home, modem_lines)
    try:
        open_port(kind, program, port, env)
        refused = flood(master, 20, 3, rng)
        if shot:
            shutil.copy(shot[0], shot[1])
        results = {}
        for name, per_tick in RATES:
            drain(master)
            cpu0, t0 = cpu_seconds(program.pid), time.monotonic()
            refused += flood(master, per_tick, seconds, rng)
            time.sleep(0.1)
            results[name] = 100 * (cpu_seconds(program.pid) - cpu0) / (time.monotonic() - t0)
        if not holds(program.pid, port):
            raise SystemExit(f"peers_flood: {command} let go of {port}")
        return results, refused
    finally:
        stop(kind, program, port)
        os.close(master)
        os.close(slave)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--shots", help="a folder for each program's screen after the warm-up")
    parser.add_argument("programs", nargs="+", help="NAME=KIND:COMMAND")
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    programs = []
    for spec in args.programs:
        name, rest = spec.split("=", 1)
        kind, command = rest.split(":", 1)
        programs.append((name, kind, command))
    figures = {(name, rate): [] for name, _, _ in programs for rate, _ in RATES}
    refused = {name: 0 for name, _, _ in programs}
    with tempfile.TemporaryDirectory() as scratch:
        home, fbdir = os.path.join(scratch, "home"), os.path.join(scratch, "fb")
        os.mkdir(home)
        os.mkdir(fbdir)
        modem_lines = build_modem_lines(scratch)
        server, display = start_server(fbdir)
        env = dict(os.environ, DISPLAY=display)
        for variable in ("QT_QPA_PLATFORM", "XDG_CONFIG_HOME"):
            env.pop(variable, None)
        rng = random.Random(27)
        try:
            for rep in range(args.reps):
                for name, kind, command in programs:
                    shot = args.shots and (os.path.join(fbdir, "Xvfb_screen0"),
                                           os.path.join(args.shots, f"{name}-{rep + 1}.xwd"))
                    results, lost = run_one(kind, command, env, args.seconds, rng, home,
                                            modem_lines, shot)
                    for rate, value in results.items():
                        figures[(name, rate)].append(value)
                    refused[name] += lost
        finally:
            server.terminate()
            server.wait()
    print("| program | " + " | ".join(f"CPU at {rate}, median [range]" for rate, _ in RATES)
          + " | bytes refused |")
    print("|---|" + "---|" * (len(RATES) + 1))
    for name, _, _ in programs:
        cells = []
        for rate, _ in RATES:
            values = figures[(name, rate)]
            cells.append(f"{statistics.median(values):.1f} % [{min(values):.1f}–{max(values):.1f}]")
        print(f"| {name} | " + " | ".join(cells) + f" | {refused[name]} |")


if __name__ == "__main__":
    main()
