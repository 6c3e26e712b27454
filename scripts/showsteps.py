"""tubeshow's writes and sleeps, as show-steps (build/transcript/show-steps)
prints them from a whole show under strace with its sleeps answered.

Shared by scripts/bench and scripts/record.
"""

import subprocess


def show_steps(show_steps, command):
    """One whole show of `command` onto /dev/null: a list of ("W", bytes) and
    ("S", nanoseconds), in order."""
    out = subprocess.run([show_steps, *command], check=True, stdout=subprocess.PIPE).stdout
    steps, at = [], 0
    while at < len(out):
        end = out.index(b"\n", at)
        kind, number = out[at:end].split()
        at = end + 1
        if kind == b"W":
            steps.append(("W", out[at:at + int(number)]))
            at += int(number)
        else:
            steps.append(("S", int(number)))
    return steps
