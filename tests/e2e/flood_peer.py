#!/usr/bin/env python3
"""A pseudo-terminal peer that floods the line with random bytes, then hangs up.

Prints "port: /dev/pts/N" once the pty is ready; floods until the file named by the second
argument exists, then closes its side of the line (what an unplugged adapter looks like to
the program) and exits.

Usage: flood_peer.py PORT_FILE STOP_FILE
"""
import os
import pty
import random
import select
import sys
import time
import tty


def main():
    port_file, stop_file = sys.argv[1], sys.argv[2]
    master, slave = pty.openpty()
    tty.setraw(master)
    os.set_blocking(master, False)
    with open(port_file, "w") as out:
        out.write(os.ttyname(slave) + "\n")
    # The slave stays open here until the hang-up, so the line lives while the program opens it.
    rng = random.Random(7)
    while not os.path.exists(stop_file):
        _, writable, _ = select.select([], [master], [], 0.1)
        if writable:
            try:
                os.write(master, bytes(rng.getrandbits(8) for _ in range(512)))
            except BlockingIOError:
                pass
        # Whatever the program sends is read and dropped, so its writes never block.
        try:
            os.read(master, 4096)
        except (BlockingIOError, OSError):
            pass
        time.sleep(0.002)
    os.close(slave)
    os.close(master)


if __name__ == "__main__":
    main()
