#!/usr/bin/env python3
"""A batch of 1,000,000 films, bitrate beside gawk computing the same formula in doubles.

    bench/measure_batch.py [path/to/bitrate]      (default: build/benchmark/bitrate)

The rows (varied running times, audio rates and sizes, made with a fixed seed) go to a file;
`bitrate --batch --format=text` and a gawk program that prints one number a row read it, in
turn, nine times each, their output to /dev/null. It reports the median wall time of each
with the lowest and highest, the ratio, the peak memory of bitrate at a tenth of the rows and
at all of them (flat memory), and how many of the answers agree (gawk works in doubles, so a
few rows that lie on a whole number in one precision may fall below it in the other).
"""
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROWS = 1_000_000
RUNS = 9
GAWK = r"""BEGIN { FS = "," }
{ split($1, t, ":"); s = t[1] * 3600 + t[2] * 60 + t[3]
  printf "%d\n", int(($3 * 8192 - s * $2) / s) }"""


def write_rows(path, count):
    rng = random.Random(20261224)
    with open(path, "w") as out:
        for _ in range(count):
            hours, minutes, seconds = rng.randint(0, 3), rng.randint(0, 59), rng.randint(0, 59)
            if hours == minutes == seconds == 0:
                minutes = 1
            audio = rng.choice((64, 96, 128, 160, 192, 224, 256, 320, 448))
            size = rng.randint(700, 8000) + rng.choice((0, 0.25, 0.5))
            total = hours * 3600 + minutes * 60 + seconds
            size = max(size, total * (audio + 100) // 8192 + 1)  # room for some video
            out.write(f"{hours}:{minutes:02d}:{seconds:02d},{audio},{size}\n")


def timed(command, rows):
    """Wall seconds of one run, and its peak memory in KiB."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    with open(rows) as stdin, open(os.devnull, "w") as stdout:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=stdout, check=True, start_new_session=True)
        elapsed = time.perf_counter() - start
    return elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


def peak_memory(command, rows):
    with tempfile.NamedTemporaryFile() as report, open(rows) as stdin:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, stdin=stdin,
                       stdout=subprocess.DEVNULL, check=True, start_new_session=True)
        return int(open(report.name).read().split()[-1])


def main():
    bitrate = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/benchmark/bitrate")
    programs = {"bitrate": [bitrate, "--batch", "--format=text"], "gawk": ["gawk", GAWK]}
    with tempfile.TemporaryDirectory() as directory:
        rows = os.path.join(directory, "films.csv")
        tenth = os.path.join(directory, "tenth.csv")
        write_rows(rows, ROWS)
        write_rows(tenth, ROWS // 10)
        answers = {}
        for name, command in programs.items():
            with open(rows) as stdin:
                answers[name] = subprocess.run(command, stdin=stdin, capture_output=True,
                                               check=True).stdout.split()
            if len(answers[name]) != ROWS:
                sys.exit(f"{name} gave {len(answers[name])} answers for {ROWS} rows")
        pairs = list(zip(answers["bitrate"], answers["gawk"]))
        agree = sum(a == b for a, b in pairs)
        widest = max(abs(int(a) - int(b)) for a, b in pairs)
        if agree < ROWS * 0.999 or widest > 1:
            sys.exit(f"the answers differ: {agree} of {ROWS} agree, at most by {widest}")
        times = {name: [] for name in programs}
        for _ in range(RUNS):
            for name, command in programs.items():
                times[name].append(timed(command, rows)[0])
        print(f"{ROWS} rows, {RUNS} runs each, wall time:")
        for name, samples in times.items():
            print(f"  {name:<8} median {statistics.median(samples):.3f} s "
                  f"(lowest {min(samples):.3f}, highest {max(samples):.3f})")
        ratio = statistics.median(times["bitrate"]) / statistics.median(times["gawk"])
        print(f"  bitrate / gawk: {ratio:.2f} (target: at most 0.5)")
        print(f"answers that agree with gawk's: {agree} of {ROWS} (the others by 1)")
        print(f"peak memory of bitrate: {peak_memory(programs['bitrate'], tenth) / 1024:.2f} MiB "
              f"for {ROWS // 10} rows, {peak_memory(programs['bitrate'], rows) / 1024:.2f} MiB "
              f"for {ROWS}")


if __name__ == "__main__":
    main()
