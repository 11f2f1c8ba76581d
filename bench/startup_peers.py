#!/usr/bin/python3
"""Start-up beside the serial tools our users compare us with: from exec to the first frame.

Starts a virtual X server of its own (Xvfb), then each program in turn, interleaved, REPS
times: the time from exec to the moment its top-level window is mapped and shows a drawn
frame (its pixels no longer one colour), read through the X server every millisecond. The
program is then ended with SIGTERM. Figures only; prints a Markdown table of the medians and
ranges.

  startup_peers.py [--reps N] [--before NAME=SHELL_COMMAND ...] NAME=COMMAND [NAME=COMMAND ...]
  e.g. startup_peers.py kx620m=build/release/src/shell/kx620m cutecom=cutecom gtkterm=gtkterm

--before runs a shell command, untimed and waited for, before every start of NAME: e.g.
`wineserver -k; wineserver -w` for a cold start of a Windows program under Wine. Wine puts
the loader's own process id on its windows, so a Windows program is found like any other when
COMMAND execs the loader (`env WINEPREFIX=... /usr/lib/wine/wine64 PROGRAM.exe`, no wrapper
that forks). The first, uncounted round runs the --before commands too.

--keep runs a program alongside the whole run on the same display, in a session of its own,
started again (and given 2 s, untimed) before any start that finds it ended. A Windows
program under Wine needs one for a warm start: Wine ends its desktop process (explorer.exe)
once no program uses the desktop, and starts it anew, about 0.1 s, from the next program,
in that program's process group; a keeper (e.g. the program itself on Qt's offscreen
platform, `env WINEQT_QPA_PLATFORM=offscreen /usr/lib/wine/wine64 PROGRAM.exe`) holds it, as
a Windows desktop always has it. A cold start's `wineserver -k` ends the keeper too.

Needs Xvfb and python3-xlib (Debian packages). Run with /usr/bin/python3.
"""
import argparse
import os
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, error as xerror


def start_server():
    """An Xvfb on a free display number; answers (process, display name)."""
    for number in range(140, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                xdisplay.Display(f":{number}").close()
                return server, f":{number}"
            except Exception:  # not up yet
                time.sleep(0.05)
        server.kill()
    sys.exit("startup_peers: no X server could be started")


def window_pid(conn, window, atom):
    try:
        prop = window.get_full_property(atom, X.AnyPropertyType)
    except xerror.XError:
        return None
    return prop.value[0] if prop and len(prop.value) else None


def drawn_window(conn, pid, atom):
    """A mapped top-level window of process `pid` whose pixels are not all one colour."""
    root = conn.screen().root
    try:
        children = root.query_tree().children
    except xerror.XError:
        return False
    for window in children:
        try:
            attributes = window.get_attributes()
            if attributes.map_state != X.IsViewable:
                continue
            if window_pid(conn, window, atom) != pid:
                # Qt and GTK put _NET_WM_PID on the top-level; a frame without it may hold
                # the real window one level down.
                inner = [w for w in window.query_tree().children
                         if window_pid(conn, w, atom) == pid]
                if not inner:
                    continue
                window = inner[0]
            geometry = window.get_geometry()
            w, h = min(geometry.width, 400), min(geometry.height, 300)
            if w < 2 or h < 2:
                continue
            image = window.get_image(0, 0, w, h, X.ZPixmap, 0xFFFFFFFF)
            data = image.data
            if len(set(data[i:i + 4] for i in range(0, len(data), 4 * 7))) > 1:
                return True
        except xerror.XError:
            continue
    return False


def keep_running(keeper, command, env):
    """The keeper process, started anew if it has ended (or was never started)."""
    if not command or (keeper is not None and keeper.poll() is None):
        return keeper
    keeper = subprocess.Popen(shlex.split(command), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(2)
    return keeper


def end(program):
    try:
        os.killpg(program.pid, signal.SIGTERM)
        program.wait(timeout=5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        os.killpg(program.pid, signal.SIGKILL)
        program.wait()


def measure(conn, command, env, before=None):
    if before:
        subprocess.run(before, shell=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
    atom = conn.intern_atom("_NET_WM_PID")
    started = time.monotonic()
    program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = started + 20
        while time.monotonic() < deadline:
            if drawn_window(conn, program.pid, atom):
                return (time.monotonic() - started) * 1000
            if program.poll() is not None:
                return None
            time.sleep(0.001)
        return None
    finally:
        end(program)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--before", action="append", default=[], metavar="NAME=SHELL_COMMAND",
                        help="run before every start of NAME, untimed")
    parser.add_argument("--keep", metavar="COMMAND", help="run alongside, started again if ended")
    parser.add_argument("programs", nargs="+", help="NAME=COMMAND")
    args = parser.parse_args()
    programs = [p.split("=", 1) for p in args.programs]
    before = dict(b.split("=", 1) for b in args.before)
    unknown = set(before) - {label for label, _ in programs}
    if unknown:
        sys.exit(f"startup_peers: --before for no program: {', '.join(sorted(unknown))}")
    server, name = start_server()
    home = tempfile.mkdtemp(prefix="startup-peers-")
    env = dict(os.environ, DISPLAY=name, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="xcb")
    times = {label: [] for label, _ in programs}
    keeper = None
    try:
        conn = xdisplay.Display(name)
        # One start each first, not counted: the disk cache warm for all alike.
        for label, command in programs:
            keeper = keep_running(keeper, args.keep, env)
            measure(conn, shlex.split(command), env, before.get(label))
        for _ in range(args.reps):
            for label, command in programs:
                keeper = keep_running(keeper, args.keep, env)
                ms = measure(conn, shlex.split(command), env, before.get(label))
                times[label].append(ms)
                time.sleep(0.2)
    finally:
        if keeper is not None and keeper.poll() is None:
            end(keeper)
        server.terminate()
        server.wait()
    print("| program | exec to first frame, median | range | runs |")
    print("|---|---|---|---|")
    for label, _ in programs:
        good = [t for t in times[label] if t is not None]
        if not good:
            print(f"| {label} | no frame seen | | 0 of {len(times[label])} |")
            continue
        print(f"| {label} | {statistics.median(good):.0f} ms | {min(good):.0f}–{max(good):.0f} ms"
              f" | {len(good)} of {len(times[label])} |")


if __name__ == "__main__":
    main()
