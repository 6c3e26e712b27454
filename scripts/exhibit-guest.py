"""The QEMU guest of scripts/exhibit-test and the host's side of its lines.

Boots the kernel into the root given (a cpio archive, unpacked by the kernel
into memory) with three ISA serial ports (ttyS0 the console, ttyS1 a line of
the show, ttyS2 a shell for the test) and an xHCI controller, into which QEMU's
FTDI adapter (usb-serial) is plugged and unplugged through QMP. The host reads
each line through QEMU's pseudo-terminal for it; the expected bytes are one
whole show.
"""

import argparse
import ctypes
import json
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import tty

XON, XOFF = b"\x11", b"\x13"


def say(text):
    print(f"exhibit-test: {text}", file=sys.stderr, flush=True)


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def wait_for(condition, seconds, text):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"{text}, after {seconds} s")
        time.sleep(0.05)


class Qmp:
    """QEMU's machine protocol: one command at a time; events are kept."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX)
        wait_for(lambda: os.path.exists(path), 10, "QEMU made no QMP socket")
        self.socket.connect(path)
        self.reader = self.socket.makefile("r")
        self.events = []
        json.loads(self.reader.readline())
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.socket.sendall(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        while True:
            reply = json.loads(self.reader.readline())
            if "event" in reply:
                self.events.append(reply)
            elif "error" in reply:
                raise Failure(f"QMP {name}: {reply['error']['desc']}")
            else:
                return reply["return"]

    def wait_event(self, name, seconds):
        deadline = time.monotonic() + seconds
        while not any(event["event"] == name for event in self.events):
            self.socket.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                line = self.reader.readline()
            except socket.timeout:
                raise Failure(f"no {name} from QEMU after {seconds} s") from None
            finally:
                self.socket.settimeout(None)
            reply = json.loads(line)
            if "event" in reply:
                self.events.append(reply)
        self.events = [event for event in self.events if event["event"] != name]


class Line:
    """The host's end of one of the guest's lines: every byte that arrives,
    read as it comes, with the times the pieces came; `watch`, once set, runs
    in the reader with the number of bytes received so far."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.data = bytearray()
        self.chunks = []
        self.lock = threading.Lock()
        self.watch = None
        self.stopping = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # QEMU has gone
                return
            now = time.monotonic()
            with self.lock:
                self.data += chunk
                count = len(self.data)
                self.chunks.append((now, count))
            if self.watch:
                self.watch(count)

    def count(self):
        with self.lock:
            return len(self.data)

    def since(self, start):
        with self.lock:
            return bytes(self.data[start:])

    def send(self, data):
        os.write(self.fd, data)


class Holds:
    """The host's side of a line holds it with XOFF, then sends XON after
    `seconds`, and counts what arrives after each XOFF. Each hold of the plan
    comes once its number of bytes has come: a "pause" hold 30 ms into a pause
    between frames, when the kernel has nothing of the show left to send; a
    "frame" hold as the first bytes of a frame come, while the rest of the
    frame waits in the kernel. (A frame's bytes come a millisecond or less
    apart; frames are 100 ms apart in the sliding messages and the ripple.)"""

    def __init__(self, line, plan, seconds):
        self.line, self.plan, self.seconds = line, list(plan), seconds
        self.held = []  # kind, bytes at the XOFF, its time, bytes at the XON
        self.lock = threading.Lock()
        self.last = 0
        self.stopping = False
        line.watch = self._frame
        threading.Thread(target=self._pause, daemon=True).start()

    def _frame(self, count):
        now = time.monotonic()
        gap, self.last = now - self.last, now
        if gap > 0.05:
            self._hold_if("frame", count)

    def _pause(self):
        while not self.stopping and self.plan:
            if 0.03 <= time.monotonic() - self.last < 0.05:
                self._hold_if("pause", self.line.count())
            time.sleep(0.002)

    def _hold_if(self, kind, count):
        with self.lock:
            if self.plan and self.plan[0][1] == kind and count >= self.plan[0][0] and \
                    (not self.held or self.held[-1][3] is not None):
                self.line.send(XOFF)
                self.held.append([kind, count, time.monotonic(), None])
                self.plan.pop(0)
                release = threading.Timer(self.seconds, self._release)
                release.daemon = True
                release.start()

    def _release(self):
        with self.lock:
            self.held[-1][3] = self.line.count()
            self.line.send(XON)

    def arrived(self):
        """For each hold: its kind, the bytes that came after the XOFF, and
        how long after it the last of them came (0 if none)."""
        check(not self.plan and self.held and self.held[-1][3] is not None,
              "the line was not held as often as planned")
        results = []
        for kind, at_xoff, xoff, at_xon in self.held:
            times = [when for when, count in self.line.chunks if at_xoff < count <= at_xon]
            results.append((kind, at_xon - at_xoff, max(times) - xoff if times else 0))
        return results


class Shell:
    """The guest's shell on ttyS2: a command and its output and status."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.connect(path)
        self.buffer = b""
        self.commands = 0

    def run(self, command, seconds=30):
        """The command's status and output; what came before is dropped."""
        self.commands += 1
        mark = f"@@{self.commands}@".encode()
        # The mark is split in the command, in case the shell echoes it.
        self.socket.sendall(f"{command}; echo \"@@{self.commands}\"\"@$?\"\n".encode())
        deadline = time.monotonic() + seconds
        while True:
            at = self.buffer.find(mark)
            end = self.buffer.find(b"\n", at)
            if at >= 0 and end >= 0:
                output = self.buffer[:at].decode(errors="replace")
                status = int(self.buffer[at + len(mark):end])
                self.buffer = self.buffer[end + 1:]
                return status, output
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.socket], [], [], max(0, left))
            if not ready:
                raise Failure(f"the guest's shell did not answer {command!r} within {seconds} s")
            received = self.socket.recv(4096)
            check(received, "QEMU closed the line of the guest's shell")
            self.buffer += received

    def ready(self, seconds):
        """Whether the shell answers within the time given."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                self.run("true", 1)
                return True
            except Failure:
                pass
        return False


def first_difference(got, want):
    for at, (a, b) in enumerate(zip(got, want)):
        if a != b:
            return at
    return min(len(got), len(want))


def check_show(got, want, where):
    at = first_difference(got, want)
    check(got[: len(want)] == want,
          f"{where}: {len(got)} bytes, differing from the show at byte {at}: "
          f"{got[at:at + 20]!r} in place of {want[at:at + 20]!r}")


def end_with_parent():
    """Run in QEMU's process before it starts: the kernel ends it when this
    program ends, however that happens."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Guest:
    def __init__(self, options, accel):
        self.options = options
        work = options.work
        for name in ("qmp.sock", "control.sock"):
            if os.path.exists(os.path.join(work, name)):
                os.unlink(os.path.join(work, name))
        self.console = os.path.join(work, f"console-{accel}.log")
        command = [
            "qemu-system-x86_64", "-accel", accel, "-smp", "2", "-m", "1024",
            "-nodefaults", "-display", "none", "-no-reboot", "-nic", "none", "-S",
            "-kernel", options.kernel, "-initrd", options.initrd,
            "-append", "console=ttyS0 rdinit=/lib/systemd/systemd panic=-1 systemd.show_status=no",
            "-chardev", f"file,id=console,path={self.console}", "-serial", "chardev:console",
            "-chardev", "pty,id=line", "-serial", "chardev:line",
            "-chardev", f"socket,id=control,path={work}/control.sock,server=on,wait=off",
            "-serial", "chardev:control",
            "-chardev", "pty,id=adapter",
            "-device", "qemu-xhci,id=xhci",
            "-qmp", f"unix:{work}/qmp.sock,server=on,wait=off",
        ]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(work, f"qemu-{accel}.log"), "w"),
                                        preexec_fn=end_with_parent)
        self.lines = []
        try:
            self.qmp = Qmp(os.path.join(work, "qmp.sock"))
            ptys = {chardev["label"]: chardev["filename"] for chardev in self.qmp.command("query-chardev")}
            # Both lines are open before the guest runs: QEMU drops what a
            # pseudo-terminal's guest side sends while nobody has it open.
            self.ttyS1 = Line(ptys["line"].removeprefix("pty:"))
            self.adapter = Line(ptys["adapter"].removeprefix("pty:"))
            self.lines = [self.ttyS1, self.adapter]
            # ttyS1 is held eight times for 1 s, from byte 3000 on, in turns in a
            # pause and as a frame comes; the adapter once for 2 s.
            self.ttyS1_hold = Holds(self.ttyS1, [(3000 + 2000 * n, ("pause", "frame")[n % 2]) for n in range(8)], 1)
            self.adapter_hold = Holds(self.adapter, [(3000, "frame")], 2)
            self.shell = Shell(os.path.join(work, "control.sock"))
            self.started = time.monotonic()
            self.qmp.command("cont")
        except BaseException:
            self.stop()
            raise

    def console_speaks(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if os.path.getsize(self.console) > 0:
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        for line in self.lines:
            line.stopping = True
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def plug(self):
        self.qmp.command("device_add", driver="usb-serial", bus="xhci.0", chardev="adapter", id="ftdi")

    def unplug(self):
        self.qmp.command("device_del", id="ftdi")
        self.qmp.wait_event("DEVICE_DELETED", 10)

    def unit(self, instance, prop):
        status, output = self.shell.run(f"systemctl show -P {prop} tubeshow@{instance}.service")
        check(status == 0, f"systemctl show failed: {output}")
        return output.strip()


def boot(options):
    """A guest whose shell answers: with KVM if it boots there, else with TCG."""
    accels = ["kvm", "tcg"] if os.access("/dev/kvm", os.W_OK) else ["tcg"]
    for accel in accels:
        say(f"booting with {accel.upper()}")
        guest = Guest(options, accel)
        try:
            # KVM inside a virtual machine was seen to hang before the
            # kernel's first line on the console; 8 s is far more than a
            # kernel takes to write it.
            if accel == "kvm" and not guest.console_speaks(8):
                say("no word on the console with KVM")
            elif guest.shell.ready(150):
                say(f"the guest's shell answers after {time.monotonic() - guest.started:.1f} s")
                return guest
            else:
                say(f"no answer from the guest with {accel.upper()}")
        except BaseException:
            guest.stop()
            raise
        guest.stop()
    raise Failure("the guest did not boot")


def wait_bytes(line, count, seconds, what):
    wait_for(lambda: line.count() >= count, seconds, f"{what}: {line.count()} bytes of {count}")


class Clock:
    """The time since the test began, as its lines give it."""

    def __init__(self):
        self.started = time.monotonic()

    def __str__(self):
        return f"{time.monotonic() - self.started:5.1f} s"


def check_unit_running(guest, at):
    """While the first show plays: who plays it, each line as its unit set
    it up (ttyUSB0 by default, ttyS1 from /etc/tubeshow/ttyS1), and the
    installed unit as systemd sees it."""
    pid = guest.unit("ttyUSB0", "MainPID")
    _, ids = guest.shell.run(f"grep -E '^(Uid|Gid|Groups):' /proc/{pid}/status")
    ids = dict(line.split(":", 1) for line in ids.strip().splitlines())
    _, dialout = guest.shell.run("getent group dialout | cut -d: -f3")
    say(f"{at}: tubeshow runs as user {ids['Uid'].split()[0]}, "
        f"group {ids['Gid'].split()[0]}, supplementary groups{ids['Groups']}")
    check(ids["Uid"].split()[0] != "0", "tubeshow runs as root")
    check(dialout.strip() in ids["Groups"].split(), "tubeshow is not in the dialout group")
    for line, speed in (("ttyUSB0", "19200"), ("ttyS1", "38400")):
        _, settings = guest.shell.run(f"stty -F /dev/{line} -a")
        words = settings.replace(";", " ").split()
        say(f"{at}: {line} is set to {' '.join(settings.splitlines()[0].split()[:3])}")
        for word in ("-echo", "cs8", "-cstopb", "-parenb", "ixon", "-ixoff", "clocal", "-crtscts", "-icanon"):
            check(word in words, f"{line} is not set {word}")
        check(f"speed {speed} baud" in settings, f"{line} is not at {speed} baud")
    # The guest's root has no manual pages; scripts/checks looks for tubeshow's.
    status, output = guest.shell.run(
        "SYSTEMD_COLORS=0 systemd-analyze verify --man=no tubeshow@ttyUSB0.service 2>&1", 60)
    check(status == 0 and not output.strip(), f"systemd-analyze verify: {output}")
    status, output = guest.shell.run(
        "report=$(SYSTEMD_COLORS=0 systemd-analyze security --threshold=10 tubeshow@ttyUSB0.service 2>&1);"
        " passed=$?; printf '%s\\n' \"$report\" | tail -n 1; [ $passed -eq 0 ]", 60)
    say(f"{at}: in the guest, systemd-analyze verify is clean; security: {output.strip()}")
    check(status == 0, "systemd-analyze security finds the running unit exposed above 1.0")


def check_first_shows(guest, show, at):
    """The first show on both lines, whole and in order, and what each sent
    after an XOFF; the time the adapter's ended."""
    length = len(show)
    wait_bytes(guest.adapter, length, 60, "the show on ttyUSB0")
    show_ended = time.monotonic()
    check_show(guest.adapter.since(0), show, "the show on ttyUSB0")
    say(f"{at}: ttyUSB0 carried all {length} bytes in order; while held by XOFF, "
        f"{guest.adapter_hold.arrived()[0][1]} bytes came (the FTDI emulation does not stop)")

    wait_bytes(guest.ttyS1, length, 30, "the show on ttyS1")
    check_show(guest.ttyS1.since(0), show, "the show on ttyS1")
    say(f"{at}: ttyS1 carried all {length} bytes in order; after each XOFF came:")
    for kind, count, last in guest.ttyS1_hold.arrived():
        say(f"  XOFF in a {kind + ':':6} {count:3} bytes, the last {1000 * last:3.0f} ms after it")
        # Unheld, a frame comes every 100 ms.
        check(last < 0.1, f"ttyS1 went on {1000 * last:.0f} ms after an XOFF")
        check(kind == "frame" or count <= 16, f"ttyS1 sent {count} bytes after an XOFF in a pause")
    return show_ended


def check_unplug(guest, show, at, show_ended):
    """The next show after the pause, cut short by the unplug in its first
    pause (2 s), which stops the unit before tubeshow's next write fails:
    the stop lets it end by itself, and systemd keeps the unit failed."""
    length = len(show)
    wait_bytes(guest.adapter, length + 1, 40, "the next show on ttyUSB0")
    pause = time.monotonic() - show_ended
    say(f"{at}: the next show began {pause:.1f} s after the last byte of the first")
    check(pause >= 20, "the next show began before the 20 s pause was over")
    say(f"{at}: unplugging the adapter mid-show, in its first pause")
    guest.unplug()
    cut = guest.adapter.count()
    check_show(guest.adapter.since(length), show[:cut - length], "the show cut short on ttyUSB0")

    def stopped():
        return guest.unit("ttyUSB0", "ActiveState") in ("inactive", "failed")
    wait_for(stopped, 20, "tubeshow@ttyUSB0 still runs after the unplug")
    state = guest.unit("ttyUSB0", "ActiveState")
    status = guest.unit("ttyUSB0", "ExecMainStatus")
    _, journal = guest.shell.run("SYSTEMD_COLORS=0 journalctl -b --no-pager -o cat -u tubeshow@ttyUSB0.service")
    say(f"{at}: tubeshow@ttyUSB0 is {state}, its status {status}; its journal ends:")
    print("\n".join(journal.strip().splitlines()[-8:]), file=sys.stderr)
    check(state == "failed" and status == "101", f"tubeshow@ttyUSB0 is {state} with status {status}, not 101")
    check("status=101" in journal, "the journal shows no status 101")
    check("Control process exited" not in journal, "the unit's stop failed")


def check_stop_and_plug(guest, show, at):
    """Stopped by hand while the adapter is there, a show ends at once; the
    adapter plugged in again, a whole show comes."""
    length = len(show)
    wait_bytes(guest.ttyS1, length + 1, 30, "the next show on ttyS1")
    stopping = time.monotonic()
    status, output = guest.shell.run("systemctl stop tubeshow@ttyS1.service 2>&1")
    took = time.monotonic() - stopping
    state = guest.unit("ttyS1", "ActiveState")
    say(f"{at}: systemctl stop tubeshow@ttyS1 in its next show took {took:.1f} s; it is {state}")
    check(status == 0 and state == "inactive", f"tubeshow@ttyS1 did not stop: {output}")
    check(took < 2, "the stop waited for the show")

    say(f"{at}: plugging the adapter in again")
    again = guest.adapter.count()
    guest.plug()
    wait_bytes(guest.adapter, again + length, 70, "the show after the second plug")
    check_show(guest.adapter.since(again), show, "the show after the second plug")
    say(f"{at}: ttyUSB0 carried the whole show again")


def check_retries(guest, at):
    """A line that cannot be set up is tried again after the pause."""
    _, journal = guest.shell.run(
        "SYSTEMD_COLORS=0 journalctl -b --no-pager -o short-monotonic -u tubeshow@ttyS3.service")
    starts = [float(line.split("]")[0].strip("[ ")) for line in journal.splitlines() if "Starting tubeshow@" in line]
    gaps = [later - earlier for earlier, later in zip(starts, starts[1:])]
    failure = next((line for line in journal.splitlines() if "stty" in line), "no word from stty")
    say(f"{at}: tubeshow@ttyS3 tried {len(starts)} times, {' s, '.join(f'{gap:.1f}' for gap in gaps)} s apart:")
    print(failure.split("]: ", 1)[-1], file=sys.stderr)
    check(len(starts) >= 3 and min(gaps) >= 20, "tubeshow@ttyS3 was not tried again every 20 s")


def test(guest, show):
    """The exhibit: the adapter plugged in, a show, the pause, a show cut short
    by the unplug, a show after the next plug; ttyS1 meanwhile plays from the
    boot on, held by XOFF eight times, until it is stopped by hand, and
    ttyS3, a port without a UART, fails to start again and again."""
    at = Clock()
    say(f"{at}: plugging the FTDI adapter in")
    guest.plug()
    wait_bytes(guest.adapter, 1, 30, "ttyUSB0 after the plug")
    say(f"{at}: tubeshow@ttyUSB0 started, the show arrives")
    check_unit_running(guest, at)
    show_ended = check_first_shows(guest, show, at)
    check_unplug(guest, show, at, show_ended)
    check_stop_and_plug(guest, show, at)
    check_retries(guest, at)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initrd", required=True)
    parser.add_argument("--show", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()
    # An interrupt, or scripts/exhibit-test ending, ends QEMU as any other end
    # of this program does.
    def interrupted(number, frame):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        raise KeyboardInterrupt
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    show = open(options.show, "rb").read()
    guest = None
    try:
        guest = boot(options)
        test(guest, show)
    except KeyboardInterrupt:
        say("interrupted")
        return 130
    except Failure as failure:
        say(f"error: {failure}")
        if guest:
            try:
                status, output = guest.shell.run(
                    "SYSTEMD_COLORS=0 journalctl -b --no-pager -o short-monotonic -u 'tubeshow@*'", 10)
                print(output, file=sys.stderr)
            except Failure:
                pass
            say(f"the guest's console is in {guest.console}")
        return 1
    finally:
        if guest:
            guest.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
