#!/usr/bin/env python3
"""Whole-process figures of bitrate, side by side with two one-line C++ programs.

    bench/measure_processes.py [path/to/bitrate]      (default: build/benchmark/bitrate)

For each program it reports medians over repeated runs of:
  - CPU time (user + system) of a whole run with standard input and output redirected
    (for bitrate: the five answers of the worked example, the five-second pause included);
  - peak memory (maximum resident set size);
  - the time from start to the first output in a pseudo-terminal (for bitrate: to the
    first prompt, "Hours: ").
Then the CPU time of an answer on the command line (`bitrate 1:30:00 128 700`) beside a C
program that reads the three arguments with stdio and prints one number, over several
films, the two run in turn so that the machine's load falls on both alike.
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
ANSWER_RUNS = 301  # runs of each program for the command-line answer

# Films on the command line, with the answer both programs must print.
FILMS = (
    (["1:30:00", "128", "700"], b"933\n"),
    (["2:00:00", "192", "1400"], b"1400\n"),
    (["0:45:30", "96", "350"], b"954\n"),
    (["1:14:00", "128", "650.390625"], b"1072\n"),
    (["3:10:00", "448", "4489.25"], b"2777\n"),
)

C_ANSWER = r"""#include <stdio.h>
int main(int argc, char **argv) {
    double hours, minutes, seconds, audio, size;
    if (argc != 4 || sscanf(argv[1], "%lf:%lf:%lf", &hours, &minutes, &seconds) != 3 ||
        sscanf(argv[2], "%lf", &audio) != 1 || sscanf(argv[3], "%lf", &size) != 1)
        return 2;
    double time = hours * 3600 + minutes * 60 + seconds;
    printf("%lld\n", (long long)((size * 8192 - time * audio) / time));
    return 0;
}
"""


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


def answer_of(command):
    """Runs `command` with no terminal; returns its standard output."""
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, check=True).stdout


def command_line_answers(bitrate, directory):
    """CPU time of bitrate's answer on the command line beside the C program's."""
    source = os.path.join(directory, "answer.c")
    with open(source, "w") as out:
        out.write(C_ANSWER)
    c_answer = os.path.join(directory, "c_answer")
    # Linked as bitrate is: the compiler's run-time in the program, the C library shared.
    subprocess.run(["gcc", "-O2", "-static-libgcc", "-o", c_answer, source], check=True)
    for arguments, expected in FILMS:
        for program in (bitrate, c_answer):
            got = answer_of([program] + arguments)
            if got != expected:
                sys.exit(f"{program} {' '.join(arguments)} printed {got!r}, not {expected!r}")
    samples = {bitrate: [], c_answer: []}
    for run in range(ANSWER_RUNS):
        arguments = FILMS[run % len(FILMS)][0]
        for program in (bitrate, c_answer):
            samples[program].append(cpu_seconds([program] + arguments, b""))
    print(f"\nAn answer on the command line, {ANSWER_RUNS} runs each over {len(FILMS)} films:")
    print(f"{'program':<20} {'CPU ms':>8} {'quartiles ms':>16}")
    for name, program in (("bitrate", bitrate), ("C stdio one-liner", c_answer)):
        quartiles = statistics.quantiles(samples[program], n=4)
        print(f"{name:<20} {statistics.median(samples[program]) * 1000:>8.3f} "
              f"{quartiles[0] * 1000:>7.3f} {quartiles[2] * 1000:>7.3f}")
    ratio = statistics.median(samples[bitrate]) / statistics.median(samples[c_answer])
    print(f"bitrate / C: {ratio:.2f} (target: at most 1.3)")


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
        command_line_answers(bitrate, directory)


if __name__ == "__main__":
    main()
