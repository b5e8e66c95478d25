#!/usr/bin/env python3
"""Each container model against the files FFmpeg muxes.

Usage: bench/measure_containers.py build/benchmark/bench/media_check [--quick]

For every case of the table below it encodes a short clip of FFmpeg's generated sources
(testsrc2, sine, anoisesrc) at the case's frame rate, with its audio tracks, and repeats it
with -stream_loop and stream copy to the case's running time, so that the packets have real
sizes; then it compares the model's bytes (media_check, the probe and the model) with the
overhead measured: the file's size less the sum of its packets' sizes (ffprobe
-show_packets). A model passes within 10 % of the overhead, or within 0.05 % of the file's
size where that is more. The clips are made in a temporary folder, one at a time, and
removed as soon as they are measured. Prints a Markdown table; exits 1 if a case fails.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

SOURCE_SECONDS = 20

# Per container: the video and audio encoders its files usually hold.
ENCODERS = {
    "avi": ("-c:v mpeg4", "-c:a libmp3lame -b:a 128k"),
    "mkv": ("-c:v libx264 -preset veryfast", "-c:a aac -b:a 128k"),
    "webm": ("-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1", "-c:a libopus -b:a 96k"),
    "mp4": ("-c:v libx264 -preset veryfast", "-c:a aac -b:a 128k"),
}

# container, running time (s), frames a second, audio tracks, frame size, video rate
CASES = [
    ("mkv", 10, 25, 1, "320x240", "800k"),
    ("mkv", 600, 24, 2, "320x240", "600k"),
    ("mkv", 1800, 1, 0, "320x240", "100k"),
    ("mkv", 3600, 60, 3, "320x240", "900k"),
    ("mkv", 7200, 25, 1, "320x240", "700k"),
    ("webm", 10, 30, 1, "320x240", "600k"),
    ("webm", 3600, 25, 2, "320x240", "500k"),
    ("webm", 7200, 24, 1, "320x240", "400k"),
    ("mp4", 10, 25, 1, "320x240", "800k"),
    ("mp4", 600, 60, 0, "320x240", "900k"),
    ("mp4", 1800, 1, 3, "320x240", "100k"),
    ("mp4", 3600, 30, 2, "320x240", "700k"),
    ("mp4", 7200, 24, 1, "320x240", "700k"),
    ("avi", 10, 25, 1, "320x240", "800k"),
    ("avi", 600, 60, 0, "320x240", "900k"),
    ("avi", 1800, 1, 3, "320x240", "100k"),
    ("avi", 3600, 25, 2, "320x240", "600k"),
    # Over 1 GiB: the OpenDML index and its RIFF AVIX parts.
    ("avi", 7200, 25, 1, "640x480", "1600k"),
]

QUICK = [c for c in CASES if c[1] <= 600]


def run(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


def make_clip(folder, case):
    container, seconds, fps, tracks, size, rate = case
    video, audio = ENCODERS[container]
    inputs = f"-f lavfi -i testsrc2=size={size}:rate={fps}:duration={SOURCE_SECONDS}"
    for track in range(tracks):
        source = (f"sine=frequency={220 * (track + 2)}" if track % 2 == 0
                  else "anoisesrc=amplitude=0.1")
        inputs += f" -f lavfi -i {source}:sample_rate=48000:duration={SOURCE_SECONDS}"
    maps = " ".join(f"-map {i}" for i in range(tracks + 1))
    source = os.path.join(folder, f"source.{container}")
    run(f"ffmpeg -nostdin -v error -y {inputs} {maps} {video} -b:v {rate} "
        f"{audio if tracks else ''} -fflags +bitexact {source}")
    repeats = math.ceil(seconds / SOURCE_SECONDS) - 1
    if repeats < 0:  # -stream_loop -1 would repeat for ever
        raise ValueError(f"no repeat count for {seconds} s")
    clip = os.path.join(folder, f"clip.{container}")
    run(f"ffmpeg -nostdin -v error -y -stream_loop {repeats} -i {source} -map 0 -c copy "
        f"-t {seconds} -fflags +bitexact {clip}")
    os.remove(source)
    return clip


def packet_bytes(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=size", "-of",
                          "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return sum(int(line.split(",")[0]) for line in out.split() if line.split(",")[0].isdigit())


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    checker = sys.argv[1]
    cases = QUICK if "--quick" in sys.argv[2:] else CASES
    failed = 0
    print("| container | time | fps | audio tracks | file | measured overhead | model | "
          "model / measured | bound | within |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    with tempfile.TemporaryDirectory(prefix="bitrate-containers.") as folder:
        for case in cases:
            clip = make_clip(folder, case)
            facts = json.loads(subprocess.run([checker, clip], check=True, capture_output=True,
                                              text=True).stdout)
            measured = facts["bytes"] - packet_bytes(clip)
            model = facts["model"]
            bound = max(0.10 * measured, 0.0005 * facts["bytes"])
            ok = abs(model - measured) <= bound
            failed += not ok
            container, seconds, fps, tracks = case[:4]
            print(f"| {container} | {seconds} s | {fps} | {tracks} | {facts['bytes']:,} B | "
                  f"{measured:,} B | {model:,} B | {model / measured:.3f} | "
                  f"{bound:,.0f} B | {'yes' if ok else 'NO'} |", flush=True)
            os.remove(clip)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
