#!/usr/bin/env python3
"""Runs comm_probe.exe under Wine against pseudo-terminals and checks what the serial backend
relies on: an overlapped wait, read and write round trip; a hang-up ends a pending wait and the
calls after it fail; SetCommMask ends a pending wait; CancelIoEx ends a pending read and a
pending write; ClearCommError counts what is queued. What Wine does where the backend does not
rely on it (CancelIoEx or PurgeComm during a wait, CloseHandle during a wait) is printed for the
record. Run through wine-run --host, which sets the Wine environment.

Usage: comm_probe.py PROBE.exe
"""
import os
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_broker  # noqa: E402  (the pty lines and the COM port mapping)


def run(probe, scenario, act):
    """Runs one scenario; `act(line, pty)` answers each line the probe prints. Returns the lines."""
    pty = pty_broker.Line()
    command = ["env", "LD_PRELOAD=" + os.environ["KX_WINE_PRELOAD"], os.environ["KX_WINE"], probe, pty.port, scenario]
    lines = []
    try:
        child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        for line in child.stdout:
            line = line.rstrip("\r\n")
            lines.append(line)
            reply = act(line, pty)
            if line == "GO?":
                child.stdin.write("\n")
                child.stdin.flush()
            if reply:
                lines.append("# " + reply)
        child.wait(timeout=60)
    finally:
        pty.close()
    print("--- %s\n%s" % (scenario, "\n".join(lines)))
    return lines


def write_after_a_while(data):
    def act(line, pty):
        if line == "WAITING":
            time.sleep(0.3)
            pty.write(data)
            return "wrote %r" % data
        return None

    return act


def main():
    probe = sys.argv[1]
    failures = []

    def expect(scenario, lines, *wanted):
        for want in wanted:
            options = want if isinstance(want, tuple) else (want,)
            if not any(option in lines for option in options):
                failures.append("%s: no line %s" % (scenario, " or ".join(repr(o) for o in options)))

    # The round trip; and the port's set-up makes the cooked pty raw.
    def round_trip(line, pty):
        if line == "WAITING":
            time.sleep(0.3)
            pty.write(b"PONG")
        elif line == "GO?":
            got = pty.read(4, 2000)
            lflag = termios.tcgetattr(pty.slave)[3]
            raw = (lflag & (termios.ICANON | termios.ECHO | termios.ISIG)) == 0
            return "peer read %r, line %s" % (got, "raw" if raw else "cooked")
        return None

    lines = run(probe, "roundtrip", round_trip)
    expect("roundtrip", lines, "state 115200 8 0 0", "dtr ok", "wait ok events 1",
           "clear ok errors 0 in 4", "read ok 4 PONG", "write ok 4", "# peer read b'PING', line raw")

    # A hang-up ends the pending wait; the count and the read then fail with the errors that
    # the backend reads as a hang-up.
    def hang_up(line, pty):
        if line == "WAITING":
            time.sleep(0.3)
            pty.hang_up()
            return "hung up"
        return None

    lines = run(probe, "hangup", hang_up)
    expect("hangup", lines, "wait error 995", "clear error 21", "read error 109")

    # SetCommMask ends a pending wait: Windows with no events, Wine with "aborted".
    for scenario in ("mask", "mask0"):
        lines = run(probe, scenario, write_after_a_while(b"PONG"))
        expect(scenario, lines, "setmask ok", ("wait ok events 0", "wait error 995"),
               "wait ok events 1", "read ok 4 PONG")

    # CancelIoEx ends a pending read and a pending write.
    lines = run(probe, "emptyread", lambda line, pty: None)
    expect("emptyread", lines, ("read ok 0", "cancelled read error 995"))
    lines = run(probe, "full", lambda line, pty: None)
    expect("full", lines, "cancel ok", "cancelled write error 995")

    # More than the pty queues at once: counted (at most what the pty holds), read in pieces.
    def flood(line, pty):
        if line == "GO?":
            pty.write(b"c" * 5000)
            time.sleep(0.5)
        return None

    lines = run(probe, "counts", flood)
    counted = [int(l.split()[-1]) for l in lines if l.startswith("clear ok")]
    read = sum(int(l.split()[2]) for l in lines if l.startswith("read ok"))
    if not counted or not 1 <= counted[0] <= 5000 or read != 5000:
        failures.append("counts: counted %s, read %d of 5000" % (counted, read))

    # For the record only.
    for scenario in ("cancel", "purge"):
        run(probe, scenario, write_after_a_while(b"PONG"))
    run(probe, "close", lambda line, pty: None)

    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
