#!/usr/bin/env python3
"""The probe's wall time and peak memory against ffprobe's on two-hour films.

Usage: bench/measure_probe.py build/benchmark/bench/media_check [RUNS]

Makes, in a temporary folder, a two-hour film in MP4 and in Matroska with BPS tags (rates in
the header), and one in Matroska without them (rates measured from the packets), each from
a short encoded clip repeated with -stream_loop and stream copy. Then runs, interleaved and
RUNS times each (default 9): `media_check --repeat 1 FILE` (the probe, linked as bitrate is)
beside `ffprobe -v quiet -show_format -show_streams FILE`, and for the measured film beside
`ffprobe -v quiet -show_packets FILE`. Prints the median wall time with the lowest and
highest run, the ratio of the medians, and the largest peak resident memory.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = ("-f lavfi -i testsrc2=size=640x360:rate=25:duration=20 "
          "-f lavfi -i sine=sample_rate=48000:duration=20 -map 0 -map 1 "
          "-c:v libx264 -preset veryfast -b:v 900k -c:a aac -b:a 128k -fflags +bitexact")


def run(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


def timed(argv):
    """Wall seconds and peak resident memory (KiB) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = status
    wall = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"{argv} ended with {status}")
    return wall, usage.ru_maxrss


def films(folder):
    source = os.path.join(folder, "source.mkv")
    run(f"ffmpeg -nostdin -v error -y {SOURCE} {source}")
    made = {}
    for name, options in (("film.mp4", ""), ("tagged.mkv", "-metadata:s:a:0 BPS=128000"),
                          ("measured.mkv", "")):
        path = os.path.join(folder, name)
        run(f"ffmpeg -nostdin -v error -y -stream_loop 359 -i {source} -map 0 -c copy "
            f"{options} -t 7200 -fflags +bitexact {path}")
        made[name] = path
    os.remove(source)
    return made


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    checker = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    with tempfile.TemporaryDirectory(prefix="bitrate-probe.") as folder:
        paths = films(folder)
        print("| file | probe | ffprobe | ratio | probe's peak memory | ffprobe's |")
        print("| --- | --- | --- | --- | --- | --- |")
        for name, path in paths.items():
            reference = ["ffprobe", "-v", "quiet",
                         *(["-show_packets"] if name == "measured.mkv"
                           else ["-show_format", "-show_streams"]), path]
            ours, theirs = [], []
            for _ in range(runs):
                ours.append(timed([checker, "--repeat", "1", path]))
                theirs.append(timed(reference))
            a = [w for w, _ in ours]
            b = [w for w, _ in theirs]
            size = os.path.getsize(path) / 2**20
            print(f"| {name} ({size:.0f} MiB) | {statistics.median(a) * 1000:.1f} ms "
                  f"({min(a) * 1000:.1f} to {max(a) * 1000:.1f}) | "
                  f"{statistics.median(b) * 1000:.1f} ms ({min(b) * 1000:.1f} to "
                  f"{max(b) * 1000:.1f}) `{' '.join(reference[1:-1])}` | "
                  f"{statistics.median(a) / statistics.median(b):.2f} | "
                  f"{max(m for _, m in ours) / 1024:.1f} MiB | "
                  f"{max(m for _, m in theirs) / 1024:.1f} MiB |", flush=True)


if __name__ == "__main__":
    main()
