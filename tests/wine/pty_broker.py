#!/usr/bin/env python3
"""Pseudo-terminals as COM ports for Windows tests under Wine.

Usage: pty_broker.py -- COMMAND...

Runs COMMAND (a Windows test program under wine64) with KX_PTY_BROKER set to a TCP port on
127.0.0.1, and answers its connections until it ends; exits with its exit status. Each
connection is one line: the broker makes a pseudo-terminal, maps a free COM port of the Wine
prefix ($WINEPREFIX/dosdevices/comN, N from 10 up) to its slave and plays the far end of that
line, the master, on the test's orders. The test program cannot reach a pty itself: a Windows
program sees only the COM port.

The broker keeps a slave descriptor of its own open, so that the line lives on while the
program closes and reopens the port; the slave's settings are left as a new pty has them
(cooked), so the port's own set-up is what makes it raw.

Lines from the test, one answer line each:
    write HEX [MILLIS]   -> ok | short      (all written within MILLIS, ten seconds if not
                                             given, or not)
    read COUNT MILLIS    -> data HEX        (what arrived, up to COUNT bytes, within MILLIS)
    hangup               -> ok              (closes the master: the slave sees a hang-up)
    fill                 -> filled COUNT    (writes 0x55 into the line from the slave's side
                                             until it takes no more: the next byte the port
                                             writes waits, as when nobody reads at the far end)
    termios              -> termios IFLAG OFLAG CFLAG LFLAG ISPEED OSPEED VMIN VTIME
The first line the broker sends on a connection is "port COMn". Closing the connection ends the
line and removes the mapping.
"""
import errno
import fcntl
import os
import select
import socket
import struct
import subprocess
import sys
import threading
import time

TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2) on x86_64
TERMIOS2 = struct.Struct("4I B 19s 2I")  # flags, c_line, c_cc[19], ispeed, ospeed
VTIME, VMIN = 5, 6


def dosdevices():
    return os.path.join(os.environ["WINEPREFIX"], "dosdevices")


def map_free_port(slave_path):
    """Links the first free comN (N >= 10) to the slave; the link's creation is the claim."""
    for number in range(10, 256):
        link = os.path.join(dosdevices(), "com%d" % number)
        try:
            os.symlink(slave_path, link)
            return "COM%d" % number, link
        except FileExistsError:
            continue
    raise RuntimeError("no free COM port in the Wine prefix")


def remove_dangling_links():
    """Links left by a broker that did not end cleanly name ptys that are gone."""
    for name in os.listdir(dosdevices()):
        link = os.path.join(dosdevices(), name)
        if name.startswith("com") and name[3:].isdigit() and int(name[3:]) >= 10:
            if os.path.islink(link) and not os.path.exists(link):
                os.unlink(link)


class Line:
    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.fcntl(self.master, fcntl.F_SETFL, fcntl.fcntl(self.master, fcntl.F_GETFL) | os.O_NONBLOCK)
        self.port, self.link = map_free_port(os.ttyname(self.slave))

    def close(self):
        try:
            os.unlink(self.link)
        except FileNotFoundError:
            pass
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)

    def write(self, data, bound=10.0):
        deadline = time.monotonic() + bound
        while data:
            if self.master is None:
                return False
            try:
                data = data[os.write(self.master, data):]
                continue
            except BlockingIOError:
                pass
            except OSError:
                return False
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([], [self.master], [], left)
        return True

    def read(self, count, millis):
        deadline = time.monotonic() + millis / 1000.0
        got = b""
        while len(got) < count and self.master is not None:
            try:
                chunk = os.read(self.master, count - len(got))
                if not chunk:
                    break
                got += chunk
                continue
            except BlockingIOError:
                pass
            except OSError as error:
                if error.errno != errno.EIO:  # EIO: no slave open at this moment
                    break
            left = deadline - time.monotonic()
            if left <= 0:
                break
            select.select([self.master], [], [], min(left, 0.05))
        return got

    def fill(self):
        fcntl.fcntl(self.slave, fcntl.F_SETFL, fcntl.fcntl(self.slave, fcntl.F_GETFL) | os.O_NONBLOCK)
        count = 0
        while True:
            try:
                count += os.write(self.slave, b"\x55" * 4096)
            except BlockingIOError:
                return count

    def hang_up(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def termios(self):
        raw = fcntl.ioctl(self.slave, TCGETS2, bytes(TERMIOS2.size))
        iflag, oflag, cflag, lflag, _line, cc, ispeed, ospeed = TERMIOS2.unpack(raw)
        return [iflag, oflag, cflag, lflag, ispeed, ospeed, cc[VMIN], cc[VTIME]]


def serve(connection):
    line = None
    try:
        line = Line()
        stream = connection.makefile("rwb", buffering=0)
        stream.write(("port %s\n" % line.port).encode())
        for request in stream:
            words = request.decode().split()
            if not words:
                continue
            if words[0] == "write":
                data = bytes.fromhex(words[1] if len(words) > 1 else "")
                bound = int(words[2]) / 1000.0 if len(words) > 2 else 10.0
                answer = "ok" if line.write(data, bound) else "short"
            elif words[0] == "read":
                answer = "data " + line.read(int(words[1]), int(words[2])).hex()
            elif words[0] == "fill":
                answer = "filled %d" % line.fill()
            elif words[0] == "hangup":
                line.hang_up()
                answer = "ok"
            elif words[0] == "termios":
                answer = "termios " + " ".join(str(v) for v in line.termios())
            else:
                answer = "unknown request"
            stream.write((answer + "\n").encode())
    except (OSError, RuntimeError) as error:
        print("pty_broker: %s" % error, file=sys.stderr)
    finally:
        if line is not None:
            line.close()
        connection.close()


def main():
    if len(sys.argv) < 3 or sys.argv[1] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    remove_dangling_links()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    environment = dict(os.environ, KX_PTY_BROKER=str(listener.getsockname()[1]))
    child = subprocess.Popen(sys.argv[2:], env=environment)

    def accept():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    status = child.wait()
    listener.close()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
