#!/usr/bin/env python3
"""The far end of a serial line for the signal test.

  flood_line.py serve DIR          offers a pseudo-terminal (its path in DIR/port, its
                                   settings before any open in DIR/termios) and floods it with
                                   random bytes as fast as the other side reads them, writing
                                   how many it sent to DIR/sent, until stopped (SIGTERM)
  flood_line.py stopped DIR        offers a pseudo-terminal as serve does, whose output flow
                                   control holds back (TCOOFF, as an XOFF would) and which
                                   reads nothing: a write of the other side is never taken
  flood_line.py released PORT DIR  succeeds when the line was given back: it opens, nobody
                                   holds its lock, it is not in exclusive mode (TIOCGEXCL reads
                                   0), no UUCP lock file names it, and its settings are those
                                   it had before the program opened it
"""
import fcntl
import json
import os
import select
import signal
import struct
import sys
import termios
import tty

TIOCGEXCL = 0x80045440  # _IOR('T', 0x40, int)


def offer(directory):
    """A raw pseudo-terminal, its path in DIR/port and its settings in DIR/termios."""
    master, slave = os.openpty()  # the slave stays open here, so the line outlives any close
    tty.setraw(slave)
    os.set_blocking(master, False)
    port = os.ttyname(slave)
    with open(os.path.join(directory, "termios"), "w") as f:
        json.dump(settings(slave), f)
    with open(os.path.join(directory, "port.tmp"), "w") as f:
        f.write(port)
    os.rename(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    return master, slave


def stopped(directory):
    master, slave = offer(directory)
    # Stopped output stays stopped through the other side's opens and settings.
    termios.tcflow(slave, termios.TCOOFF)
    while True:
        signal.pause()


def serve(directory):
    master, _ = offer(directory)
    chunk = os.urandom(4096)
    sent = 0
    reported = -1
    while True:
        readable, writable, _ = select.select([master], [master], [], 0.1)
        if readable:
            try:
                os.read(master, 65536)  # whatever the tool sends is not looked at
            except OSError:
                pass
        if writable:
            try:
                sent += os.write(master, chunk)
            except BlockingIOError:
                pass
        if sent // 65536 != reported:
            reported = sent // 65536
            with open(os.path.join(directory, "sent.tmp"), "w") as f:
                f.write(str(sent))
            os.rename(os.path.join(directory, "sent.tmp"), os.path.join(directory, "sent"))


def settings(fd):
    """The line's settings, control characters as numbers, so that they compare as JSON."""
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
    cc = [c if isinstance(c, int) else ord(c) for c in cc]
    return [iflag, oflag, cflag, lflag, ispeed, ospeed, cc]


def released(port, directory):
    problems = []
    with open(os.path.join(directory, "termios")) as f:
        before = json.load(f)
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        after = settings(fd)
        if after != before:
            problems.append("the line's settings were not put back: %s, not %s" % (after, before))
        exclusive = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, struct.pack("i", 0)))[0]
        if exclusive != 0:
            problems.append("the line is still in exclusive mode (TIOCGEXCL reads %d)" % exclusive)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as error:
            problems.append("the line's lock is still held: %s" % error)
    finally:
        os.close(fd)
    lock_file = "/run/lock/LCK.." + os.path.relpath(port, "/dev").replace("/", "_")
    if os.path.exists(lock_file):
        problems.append("the lock file %s stayed behind" % lock_file)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        serve(sys.argv[2])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "stopped":
        stopped(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "released":
        return released(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
