#!/usr/bin/env python3
"""Whole-process figures of bitrate, side by side with two one-line C++ programs.

    bench/measure_processes.py [path/to/bitrate]      (default: build/benchmark/bitrate)

For each program it reports medians over repeated runs of:
  - CPU time (user + system) of a whole run with standard input and output redirected
    (for bitrate: the five answers of the worked example, the five-second pause included);
  - peak memory (maximum resident set size);
  - the time from start to the first output in a pseudo-terminal (for bitrate: to the
    first prompt, "Hours: ").
"""
import os
import pty
import resource
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ANSWERS = b"1\n30\n0\n128\n700\n"
RUNS = 7


def cpu_seconds(command, stdin_bytes):
    """Runs `command` redirected; returns the CPU time (user + system) of that one child."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with tempfile.TemporaryFile() as stdin, open(os.devnull, "wb") as stdout:
        stdin.write(stdin_bytes)
        stdin.seek(0)
        # A new session with no controlling terminal: the program finds no terminal at all.
        subprocess.run(command, stdin=stdin, stdout=stdout, start_new_session=True, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu


def peak_memory(command, stdin_bytes):
    """Peak resident set size in KiB, read by GNU time for the one child alone."""
    with tempfile.TemporaryFile() as stdin, tempfile.NamedTemporaryFile() as report:
        stdin.write(stdin_bytes)
        stdin.seek(0)
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, stdin=stdin,
                       stdout=subprocess.DEVNULL, start_new_session=True, check=True)
        return int(open(report.name).read().split()[-1])


def time_to_output(command, marker):
    """Seconds from the start of `command` in a pseudo-terminal until `marker` appears."""
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execv(command[0], command)
    seen = b""
    elapsed = None
    while True:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        if marker in seen and elapsed is None:
            elapsed = time.perf_counter() - start
            break
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    os.close(master)
    return elapsed


def build_reference(directory, name, source):
    path = os.path.join(directory, name)
    with open(path + ".cpp", "w") as out:
        out.write(source)
    subprocess.run(["g++", "-O2", "-o", path, path + ".cpp"], check=True)
    return path


def main():
    bitrate = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/benchmark/bitrate")
    with tempfile.TemporaryDirectory() as directory:
        iostream = build_reference(directory, "iostream_line",
                                   '#include <iostream>\nint main() { std::cout << "Hours: " << std::endl; }\n')
        stdio = build_reference(directory, "stdio_line",
                                '#include <cstdio>\nint main() { std::puts("Hours: "); }\n')
        rows = []
        for name, command, stdin_bytes in (("bitrate", [bitrate], ANSWERS),
                                           ("iostream one line", [iostream], b""),
                                           ("stdio one line", [stdio], b"")):
            cpu = statistics.median(cpu_seconds(command, stdin_bytes) for _ in range(RUNS))
            memory = statistics.median(peak_memory(command, stdin_bytes) for _ in range(RUNS))
            prompt = statistics.median(time_to_output(command, b"Hours: ") for _ in range(RUNS))
            rows.append((name, cpu * 1000, memory / 1024, prompt * 1000))
    print(f"{'program':<20} {'CPU ms':>8} {'peak MiB':>9} {'first prompt ms':>16}")
    for name, cpu, memory, prompt in rows:
        print(f"{name:<20} {cpu:>8.2f} {memory:>9.2f} {prompt:>16.2f}")


if __name__ == "__main__":
    main()
