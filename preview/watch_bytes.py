#!/usr/bin/env python3
"""What a whole live show costs in one output: the bytes tubeshow-watch sends
to the terminal, and the processor time of the watch and its tubeshow over
the run, as wait4 gives it.

    preview/watch_bytes.py WATCH OUTPUT     e.g. build/tubeshow-watch sixel

The watch runs with --output OUTPUT on a pseudo-terminal of this script's own
of 160x50 cells of 10x20 pixels, which answers no query and is read as fast
as it is written; a key at the last picture ends it. A benchmark, not a test:
docs/emulator.md has its figures."""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time


def start(watch, output, slave):
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        os.dup2(slave, 0)
        os.dup2(slave, 1)
        os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
        os.execv(watch, [watch, "--output", output])
    return pid


def main():
    watch, output = sys.argv[1], sys.argv[2]
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 160, 1000, 1600))
    began = time.monotonic()
    pid = start(watch, output, slave)
    os.close(slave)
    total, tail, pressed, usage, status = 0, b"", False, None, 0
    while usage is None:
        if select.select([master], [], [], 0.5)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            total += len(data)
            tail = (tail + data)[-200:]
            if not pressed and b"press a key" in tail:
                os.write(master, b"x")
                pressed = True
            if not data:
                _, status, usage = os.wait4(pid, 0)
        if usage is None:
            reaped, status, rusage = os.wait4(pid, os.WNOHANG)
            usage = rusage if reaped == pid else None
    elapsed = time.monotonic() - began
    while select.select([master], [], [], 0.1)[0]:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        total += len(data)
    cpu = usage.ru_utime + usage.ru_stime
    print(f"{output}: {total} bytes, {cpu:.2f} s of processor in {elapsed:.1f} s: {cpu / elapsed:.3f} of a core"
          + ("" if os.waitstatus_to_exitcode(status) == 0 else f"; ended with {os.waitstatus_to_exitcode(status)}"))


if __name__ == "__main__":
    main()
