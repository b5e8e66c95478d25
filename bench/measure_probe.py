#!/usr/bin/env python3
"""The answer for a two-hour film's file against ffprobe's reading of it: wall time, peak memory.

Usage: bench/measure_probe.py build/default/bitrate [RUNS]

Makes, in a temporary folder, two-hour films, each from a short encoded clip repeated with
-stream_loop and stream copy: an MP4 and a Matroska file with a BPS tag (the audio rates in
the header), a Matroska file without it (the rates measured from the packets), an AVI whose
header gives the audio's rate and one whose audio rate only its index gives (its audio
encoded again in the loop, which writes no rate in the header). Each answer is checked first:
the running time and the audio rate against ffprobe's (the measured rate against the bytes
of ffprobe's packets over their span). Then runs, interleaved and RUNS times each (default
9): `bitrate -i FILE 700` beside `ffprobe -v quiet -show_format -show_streams FILE`, and
for the measured film beside `ffprobe -v quiet -show_packets FILE`. Prints the median wall
time with the lowest and highest run, the ratio of the medians, and the largest peak
resident memory of three runs each.
"""
import json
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
    # The AVIs from a source of codecs AVI takes as they are: MPEG-4 part 2 and MP3.
    for suffix, codecs, outputs in (
            ("mkv", "-c:v libx264 -preset veryfast -b:v 900k -c:a aac -b:a 128k",
             (("film.mp4", "-c copy"), ("tagged.mkv", "-c copy -metadata:s:a:0 BPS=128000"),
              ("measured.mkv", "-c copy"))),
            ("avi", "-c:v mpeg4 -b:v 900k -c:a libmp3lame -b:a 128k",
             (("film.avi", "-c copy"), ("indexed.avi", "-c:v copy -c:a libmp3lame")))):
        source = os.path.join(folder, "source." + suffix)
        run(f"ffmpeg -nostdin -v error -y {SOURCE} {codecs} -fflags +bitexact {source}")
        for name, options in outputs:
            path = os.path.join(folder, name)
            run(f"ffmpeg -nostdin -v error -y -stream_loop 359 -i {source} -map 0 {options} "
                f"-t 7200 -fflags +bitexact {path}")
            made[name] = path
        os.remove(source)
    return made


def answer(program, path):
    return json.loads(subprocess.run([program, "-i", path, "--format=json", "700"], check=True,
                                     stdout=subprocess.PIPE, text=True).stdout)


def ffprobed(path, *entries):
    return json.loads(subprocess.run(["ffprobe", "-v", "quiet", "-of", "json", *entries, path],
                                     check=True, stdout=subprocess.PIPE, text=True).stdout)


def check(program, name, path):
    """The answer's running time and audio rate are ffprobe's, else its packets'."""
    got = answer(program, path)
    probed = ffprobed(path, "-show_format", "-show_streams")
    audio = [s for s in probed["streams"] if s["codec_type"] == "audio"]
    if name == "measured.mkv":
        packets = ffprobed(path, "-show_entries", "packet=stream_index,size,pts_time,duration_time",
                           "-select_streams", "a")["packets"]
        last = packets[-1].get("duration_time", "N/A")
        span = (float(packets[-1]["pts_time"]) + (float(last) if last != "N/A" else 0)
                - float(packets[0]["pts_time"]))
        rate = sum(int(p["size"]) for p in packets) * 8 / span
    else:
        rate = sum(int(s.get("bit_rate") or s["tags"]["BPS"]) for s in audio)
    duration = float(probed["format"]["duration"])
    if (abs(got["time_seconds"] - duration) > 0.005 or
            abs(got["audio_bits_per_second"] - rate) > rate * 0.002):
        sys.exit(f"{name}: bitrate answered {got}, ffprobe has {duration} s and {rate} b/s")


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
            check(program, name, path)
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
