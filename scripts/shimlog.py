"""tubeshow's writes and pauses, as the tests' syscall shim logs them.

Shared by scripts/bench and scripts/record. The shim, preloaded into the
program, records each write as "W", a 4-byte length and the bytes, and each
sleep as "S" and its seconds and nanoseconds as two 8-byte values (host byte
order), and skips the sleep.
"""

import os
import struct
import subprocess


def recorded_show(program, shim):
    """One whole show onto /dev/null: a list of ("W", bytes) and
    ("S", seconds, nanoseconds), in order."""
    log = os.memfd_create("shim-log", 0)
    environment = dict(os.environ, LD_PRELOAD=shim, SHIM_LOG_FD=str(log))
    subprocess.run([program, "/dev/null"], env=environment, pass_fds=[log], check=True)
    os.lseek(log, 0, os.SEEK_SET)
    data = b""
    while chunk := os.read(log, 1 << 16):
        data += chunk
    os.close(log)
    steps, at = [], 0
    while at < len(data):
        if data[at:at + 1] == b"W":
            (length,) = struct.unpack_from("=I", data, at + 1)
            steps.append(("W", data[at + 5:at + 5 + length]))
            at += 5 + length
        else:
            steps.append(("S", *struct.unpack_from("=QQ", data, at + 1)))
            at += 17
    return steps
