#!/usr/bin/env python3
"""The answer for a two-hour film's file against ffprobe's reading of it: wall time, peak memory.

Usage: bench/measure_probe.py build/default/bitrate [RUNS]

Makes, in a temporary folder, a two-hour film in MP4 and in Matroska with a BPS tag (rates in
the header, read by bitrate itself), one in Matroska without it (rates measured from the
packets, through FFmpeg's library) and one in AVI (MPEG-4 and MP3, rates in the header,
through the library), each from a short encoded clip repeated with -stream_loop and stream
copy. Then runs,
interleaved and RUNS times each (default 9): `bitrate -i FILE 700` beside
`ffprobe -v quiet -show_format -show_streams FILE`, and for the measured film beside
`ffprobe -v quiet -show_packets FILE`. Prints the median wall time with the lowest and highest
run, the ratio of the medians, and the largest peak resident memory of three runs each.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = ("-f lavfi -i testsrc2=size=640x360:rate=25:duration=20 "
          "-f lavfi -i sine=sample_rate=48000:duration=20 -map 0 -map 1")


def run(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


def timed(argv):
    """Wall seconds of one run."""
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak(argv):
    """Peak resident memory (KiB) of one run, as /usr/bin/time measures it: a child forked
    from Python would count Python's own pages, which an exec keeps in the child's peak."""
    measured = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], check=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(measured.stderr.split()[-1])


def films(folder):
    made = {}
    # The AVI from a source of codecs AVI takes as they are: MPEG-4 part 2 and MP3.
    for suffix, codecs, outputs in (
            ("mkv", "-c:v libx264 -preset veryfast -b:v 900k -c:a aac -b:a 128k",
             (("film.mp4", ""), ("tagged.mkv", "-metadata:s:a:0 BPS=128000"),
              ("measured.mkv", ""))),
            ("avi", "-c:v mpeg4 -b:v 900k -c:a libmp3lame -b:a 128k", (("film.avi", ""),))):
        source = os.path.join(folder, "source." + suffix)
        run(f"ffmpeg -nostdin -v error -y {SOURCE} {codecs} -fflags +bitexact {source}")
        for name, options in outputs:
            path = os.path.join(folder, name)
            run(f"ffmpeg -nostdin -v error -y -stream_loop 359 -i {source} -map 0 -c copy "
                f"{options} -t 7200 -fflags +bitexact {path}")
            made[name] = path
        os.remove(source)
    return made


def milliseconds(walls):
    return (f"{statistics.median(walls) * 1000:.1f} ms "
            f"({min(walls) * 1000:.1f} to {max(walls) * 1000:.1f})")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    with tempfile.TemporaryDirectory(prefix="bitrate-probe.") as folder:
        paths = films(folder)
        print("| file | `bitrate -i FILE 700` | ffprobe | ratio | bitrate's peak memory | ffprobe's |")
        print("| --- | --- | --- | --- | --- | --- |")
        for name, path in paths.items():
            reference = ["ffprobe", "-v", "quiet",
                         *(["-show_packets"] if name == "measured.mkv"
                           else ["-show_format", "-show_streams"]), path]
            answer = [program, "-i", path, "700"]
            a, b = [], []
            for _ in range(runs):
                a.append(timed(answer))
                b.append(timed(reference))
            memory = [max(peak(answer) for _ in range(3)), max(peak(reference) for _ in range(3))]
            size = os.path.getsize(path) / 2**20
            print(f"| {name} ({size:.0f} MiB) | {milliseconds(a)} | {milliseconds(b)} "
                  f"`{' '.join(reference[1:-1])}` | "
                  f"{statistics.median(a) / statistics.median(b):.2f} | "
                  f"{memory[0] / 1024:.1f} MiB | {memory[1] / 1024:.1f} MiB |", flush=True)


if __name__ == "__main__":
    main()
