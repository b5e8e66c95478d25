#!/usr/bin/env python3
"""The line editor of the real program in a real pseudo-terminal, rendering included.

    bench/measure_editor.py [--runs N] [--term TERM] [path/to/bitrate ...]
                                                  (default: build/default/bitrate)

Each run starts the program in a 25 x 80 pseudo-terminal and, at the first prompt, plays
phases of keys, each key sent only once the program has read the one before and waits
again in poll. Per key (per pasted line for the paste), it reports:
  - CPU: the program's time on a processor (/proc/<pid>/schedstat, user and system),
  - bytes: what the program sent to the terminal,
  - system calls: every call the program made (strace, in runs of their own, since tracing
    slows the program; the counts do not depend on the timing).
Figures are medians over the runs, with the lowest and highest in brackets. Several
programs are measured in turn, run by run, so that the machine's load falls on all alike.
The machine's load (from /proc/loadavg) is printed at the start and the end.
"""
import argparse
import fcntl
import os
import random
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

LEFT, RIGHT, HOME, END, DEL, INS = b"\x1b[D", b"\x1b[C", b"\x1b[H", b"\x1b[F", b"\x1b[3~", b"\x1b[2~"
BACKSPACE, ESC = b"\x7f", b"\x1b"
LINE = 60  # characters of the line each phase starts from
POLL_SYSCALLS = {"7", "271"}  # poll, ppoll (x86-64)


def digits(count, seed):
    rng = random.Random(seed)
    return [bytes([rng.choice(b"0123456789")]) for _ in range(count)]


def varied_keys(count, seed):
    """Keys as a user edits a line: mostly characters, the rest motions and deletions."""
    rng = random.Random(seed)
    choices = [b"1", b"2", b"3", b"4", b"5", b"6", b"7", b"8", b"9", b"0"] * 3 + [
        LEFT, LEFT, RIGHT, BACKSPACE, BACKSPACE, DEL, HOME, END, INS]
    return [rng.choice(choices) for _ in range(count)]


# Each phase: the keys typed first (not measured), the keys measured, and the unit they are
# counted in. Esc ends every phase, so that the next one starts from an empty line.
PHASES = [
    ("character typed at the end", [], digits(LINE, 1), "key"),
    ("Left at the end", digits(LINE, 2), [LEFT], "key"),
    ("Left", digits(LINE, 3), [LEFT] * (LINE // 2), "key"),
    ("Backspace at the end", digits(LINE, 4), [BACKSPACE] * LINE, "key"),
    ("Backspace in the middle", digits(LINE, 5) + [LEFT] * (LINE // 2), [BACKSPACE] * (LINE // 2),
     "key"),
    ("varied editing keys", [], varied_keys(200, 6), "key"),
    ("pasted line of 60 characters", [], [b"".join(digits(LINE, 7))], "line"),
]


class Program:
    """The program in a pseudo-terminal of its own, its controlling terminal."""

    def __init__(self, path, term):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = {"TERM": term, "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin")}
        self.process = subprocess.Popen(
            [path], stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.master, self.slave = master, slave
        self.proc = f"/proc/{self.process.pid}"
        self.output = bytearray()

    def pump(self, seconds=0.0):
        deadline = time.monotonic() + seconds
        while True:
            try:
                os.set_blocking(self.master, False)
                chunk = os.read(self.master, 65536)
                self.output += chunk
                continue
            except BlockingIOError:
                pass
            if time.monotonic() >= deadline:
                return
            time.sleep(0.0005)

    def bytes_read(self):
        with open(f"{self.proc}/io") as io:
            return int(re.search(r"rchar: (\d+)", io.read()).group(1))

    def cpu_nanoseconds(self):
        with open(f"{self.proc}/schedstat") as schedstat:
            return int(schedstat.read().split()[0])

    def waiting_for_key(self):
        """Blocked in poll without a time limit, with nothing left in its input queue."""
        with open(f"{self.proc}/syscall") as line:
            fields = line.read().split()
        queued = struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]
        return (queued == 0 and len(fields) > 3 and fields[0] in POLL_SYSCALLS and
                int(fields[3], 16) & 0xFFFFFFFF == 0xFFFFFFFF)

    def settle(self, read_before, sent, patience=5.0):
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            self.pump()
            if self.bytes_read() >= read_before + sent and self.waiting_for_key():
                self.pump(0.001)  # the last bytes written before the wait
                if self.waiting_for_key():
                    return
        raise RuntimeError("the program did not come back to waiting for a key")

    def send(self, key):
        before = self.bytes_read()
        os.write(self.master, key)
        self.settle(before, len(key))

    def start(self):
        deadline = time.monotonic() + 5
        while b"Hours:" not in self.output and time.monotonic() < deadline:
            self.pump(0.01)
        self.settle(self.bytes_read(), 0)

    def end(self):
        os.write(self.master, b"\x03")  # the break, then any key at the return prompt
        time.sleep(0.05)
        os.write(self.master, b"q")
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


def play(program, on_phase):
    """Plays every phase; `on_phase(name, measure)` wraps the measured keys."""
    for name, before, measured, _ in PHASES:
        for key in before:
            program.send(key)
        on_phase(name, lambda: [program.send(key) for key in measured])
        program.send(ESC)


def untraced_run(path, term):
    """CPU nanoseconds and bytes per phase."""
    program = Program(path, term)
    figures = {}
    try:
        program.start()

        def measure(name, keys):
            cpu, shown = program.cpu_nanoseconds(), len(program.output)
            keys()
            figures[name] = (program.cpu_nanoseconds() - cpu, len(program.output) - shown)

        play(program, measure)
    finally:
        program.end()
    return figures


def traced_run(path, term):
    """System calls per phase: strace attached at the first prompt, each call given to the
    phase during which it was entered."""
    program = Program(path, term)
    windows = {}
    with tempfile.NamedTemporaryFile(suffix=".strace") as log:
        try:
            program.start()
            tracer = subprocess.Popen(["strace", "-qq", "-ttt", "-o", log.name, "-p",
                                       str(program.process.pid)], stderr=subprocess.DEVNULL)
            time.sleep(0.5)  # attached

            def measure(name, keys):
                start = time.time()
                keys()
                windows[name] = (start, time.time())

            play(program, measure)
            time.sleep(0.1)
        finally:
            program.end()
            tracer.wait(timeout=5)
        stamps = [float(line.split()[0]) for line in open(log.name)
                  if re.match(r"\d+\.\d+ \w+\(", line)]
    return {name: sum(start <= t < stop for t in stamps) for name, (start, stop) in windows.items()}


def spread(values, scale=1.0, digits=1):
    ordered = sorted(v * scale for v in values)
    return (f"{statistics.median(ordered):.{digits}f} "
            f"({ordered[0]:.{digits}f} to {ordered[-1]:.{digits}f})")


def load():
    with open("/proc/loadavg") as loadavg:
        return " ".join(loadavg.read().split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("programs", nargs="*", default=["build/default/bitrate"])
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--traced-runs", type=int, default=3)
    parser.add_argument("--term", default="xterm-256color")
    options = parser.parse_args()
    print(f"load at the start: {load()}; TERM={options.term}; {options.runs} runs, "
          f"{options.traced_runs} traced")
    cpu = {p: {} for p in options.programs}
    sent = {p: {} for p in options.programs}
    calls = {p: {} for p in options.programs}
    for _ in range(options.runs):
        for path in options.programs:
            for name, (nanoseconds, count) in untraced_run(path, options.term).items():
                cpu[path].setdefault(name, []).append(nanoseconds)
                sent[path].setdefault(name, []).append(count)
    for _ in range(options.traced_runs):
        for path in options.programs:
            for name, count in traced_run(path, options.term).items():
                calls[path].setdefault(name, []).append(count)
    for path in options.programs:
        print(f"\n{path}")
        print(f"  {'':42} {'CPU us':>22} {'bytes sent':>22} {'system calls':>22}")
        for name, _, measured, unit in PHASES:
            per = 1.0 / len(measured)
            print(f"  {name + ' (per ' + unit + ')':42} {spread(cpu[path][name], per / 1000, 2):>22} "
                  f"{spread(sent[path][name], per):>22} {spread(calls[path][name], per):>22}")
    print(f"\nload at the end: {load()}")


if __name__ == "__main__":
    sys.exit(main())
