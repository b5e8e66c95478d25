#!/usr/bin/env python3
"""Encoding to a size, measured: how close the engine's files come to their sizes, how
often the first try fits, and what its passes cost beside the same plain ffmpeg passes.

Makes its own clips with ffmpeg's generated sources (ten kinds, from a still picture to
noise, with none, one or two audio tracks), encodes each with the codecs and containers of
the table below to the sizes that give 0.05, 0.1 and 0.2 bits per pixel and frame, through
bitrate itself (build/benchmark/bitrate -i CLIP -o OUT SIZE), which takes the video rate that
fills the size once the container model's bytes and the audio are off, and reports per codec:
the share of files that fit at the first try, the median and lowest share of the size filled
(every kind but the still picture, which reaches the encoder's best quality with far fewer bits,
and any file under 95 % whose content, given four times the size, still made a file no larger
than the size: content that cannot use the rate), the tries, and each pass's wall time (the median of --repetitions runs and its spread)
against the same plain ffmpeg pass at the same rate, run alternately with it.

Every encoder gets -threads (4 by default), the engine's passes and the plain ones alike,
through one wrapper (put first on PATH for the engine) that also times each pass; --jobs
(1 or 2) encodes that many files at once, the timed passes always one at a time. Each file
kept is read again with ffprobe for its video and audio packets' bytes, so that the
encoder's own miss (its video bytes against the rate it was given) is in the JSON rows.

    bench/measure_encode.py                      # the full set: long
    bench/measure_encode.py --reduced            # three kinds, 10 s, 320x240
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "benchmark", "bitrate")

# The kinds of clip: a video source (a filter graph over W, H, R and D) and the audio tracks.
SINE = "sine=frequency=440:sample_rate=48000:duration={D}"
NOISE_AUDIO = "anoisesrc=color=pink:sample_rate=48000:duration={D}:amplitude=0.3"
KINDS = {
    "still": ("smptehdbars=size={W}x{H}:rate={R}:duration={D}", [SINE]),
    "slow pan": ("testsrc=size={W2}x{H}:rate={R}:duration={D},crop={W}:{H}:'t*8':0", [SINE]),
    "talking head": ("color=c=0x405060:size={W}x{H}:rate={R}:duration={D}[bg];"
                     "testsrc2=size={W3}x{H3}:rate={R}:duration={D}[face];"
                     "[bg][face]overlay=x='{W3}+sin(t)*8':y='{H3}/2'", [SINE]),
    "film grain": ("testsrc2=size={W}x{H}:rate={R}:duration={D},noise=alls=18:allf=t", [SINE]),
    "noise": ("color=c=gray:size={W}x{H}:rate={R}:duration={D},noise=alls=90:allf=t+u", [SINE]),
    "cartoon flat": ("life=size={W}x{H}:rate={R}:mold=10:ratio=0.1:death_color=#C83232:"
                     "life_color=#20A040,trim=duration={D}", [SINE]),
    "scene cuts": ("nullsrc=size={W}x{H}:rate={R}:duration={D},"
                   "geq=lum='mod(X*(7+floor(T)*5)+Y*(3+floor(T)*11)+floor(T)*40,256)':"
                   "cb='64+mod(floor(T)*37,128)':cr='64+mod(floor(T)*53,128)',"
                   "noise=alls=6:allf=t", [SINE]),
    "motion, audio": ("testsrc2=size={W}x{H}:rate={R}:duration={D}", [SINE]),
    "motion, no audio": ("testsrc2=size={W}x{H}:rate={R}:duration={D}", []),
    "motion, two tracks": ("testsrc2=size={W}x{H}:rate={R}:duration={D}", [SINE, NOISE_AUDIO]),
}

# Every codec in at least one container, every container with at least two codecs.
PAIRS = [("x264", "mkv"), ("x264", "mp4"), ("x264", "avi"), ("x265", "mkv"), ("x265", "mp4"),
         ("vp9", "webm"), ("vp9", "mkv"), ("av1", "webm"), ("av1", "mp4"), ("xvid", "avi"),
         ("xvid", "mkv")]
BITS_PER_PIXEL = [0.05, 0.1, 0.2]
AUDIO_BPS = 96000  # each track, encoded again

# The container's own bytes, roughly, until the container models count them: a fixed part
# and bytes a video frame and an audio frame (a packet's header and its index entry).
OVERHEAD = {"mkv": (4096, 12, 10), "webm": (4096, 12, 10), "mp4": (4096, 10, 8),
            "avi": (8192, 24, 24)}
AUDIO_FRAMES_PER_SECOND = {"mkv": 48000 / 1024, "mp4": 48000 / 1024, "webm": 50,
                           "avi": 48000 / 1152}


def make_clip(folder, kind, width, height, seconds, rate=25):
    video, audio = KINDS[kind]
    values = dict(W=width, H=height, R=rate, D=seconds, W2=width * 2, W3=width // 3 * 2 // 2 * 1,
                  H3=height // 3 * 2 // 2)
    path = os.path.join(folder, "%s-%dx%d-%ds.mkv" % (kind.replace(" ", "_").replace(",", ""),
                                                         width, height, seconds))
    if os.path.exists(path):
        return path
    command = ["ffmpeg", "-nostdin", "-v", "error", "-filter_complex",
               video.format(**values) + "[v]"]
    for track in audio:
        command += ["-f", "lavfi", "-i", track.format(**values)]
    command += ["-map", "[v]"]
    for index in range(len(audio)):
        command += ["-map", "%d:a" % index]
    command += ["-t", str(seconds), "-c:v", "ffv1", "-c:a", "flac", "-threads", "4", "-y", path]
    subprocess.run(command, check=True)
    return path


def size_for(bits_per_pixel, width, height, rate, seconds, tracks, container):
    """The size whose video rate, at the bench's overhead guess, gives that many bits per
    pixel and frame."""
    video_bps = int(bits_per_pixel * width * height * rate)
    fixed, per_video_frame, per_audio_frame = OVERHEAD[container]
    overhead = (fixed + per_video_frame * rate * seconds +
                per_audio_frame * AUDIO_FRAMES_PER_SECOND[container] * seconds * tracks)
    return int((video_bps + AUDIO_BPS * tracks) * seconds / 8 + overhead)


WRAPPER = """#!/bin/bash
# Times each pass the engine runs (by bash's own clock: no process started for it), and
# gives the encoder as many threads as the plain ones.
args=("$@"); n=${#args[@]}
start=$EPOCHREALTIME
@FFMPEG@ "${args[@]:0:n-3}" -threads @THREADS@ "${args[@]:n-3}"
status=$?
end=$EPOCHREALTIME
echo "$(( (${end/./} - ${start/./}) * 1000 ))" >> "$PASS_TIMES"
exit $status
"""


def engine_run(program, tools, clip, output, codec, preset, size, times_file, extra=()):
    # Every track encoded again at AUDIO_BPS: -a in kilobits of 1000 bits (--si), the size
    # in bytes.
    arguments = [program, "--si", "-a", str(AUDIO_BPS / 1000), "--codec=" + codec,
                 "--preset=" + preset, "--overwrite", "--no-progress", "-i", clip, "-o", output,
                 "%dB" % size] + list(extra)
    environment = dict(os.environ, PATH=tools + ":" + os.environ.get("PATH", ""),
                       PASS_TIMES=times_file)
    return subprocess.run(arguments, env=environment, capture_output=True, text=True)


def plain_pass(command, tools, times_file):
    """A pass as the dry run prints it, through the same wrapper as the engine's passes: its
    time inside the wrapper, and the whole process's."""
    words = shlex.split(command)
    words[0] = os.path.join(tools, "ffmpeg")
    if os.path.exists(times_file):
        os.unlink(times_file)
    start = time.monotonic_ns()
    subprocess.run(words, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, PASS_TIMES=times_file))
    whole = time.monotonic_ns() - start
    with open(times_file) as times:
        return int(times.read().split()[0]), whole


def packet_bytes(path):
    """The bytes of the file's video packets and of its audio packets."""
    shown = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=index,codec_type:packet=stream_index,size", "-of", "json",
                            path], check=True, capture_output=True, text=True)
    found = json.loads(shown.stdout)
    kinds = {stream["index"]: stream["codec_type"] for stream in found["streams"]}
    total = {"video": 0, "audio": 0}
    for packet in found.get("packets", []):
        kind = kinds.get(packet["stream_index"])
        if kind in total:
            total[kind] += int(packet["size"])
    return total["video"], total["audio"]


def parse_tries(said):
    """Each try's rate and size, as the engine's message gives them."""
    tries = []
    for line in said.split("\n"):
        if line.startswith("  try "):
            words = line.split()
            tries.append([int(words[3]), int(words[7]), "over the size" in line])
    return tries


def encode_one(options, tools, work, made, codec, container, clip, bpp, number):
    kind, width, height, seconds = clip
    tracks = len(KINDS[kind][1])
    size = size_for(bpp, width, height, 25, seconds, tracks, container)
    output = os.path.join(work, "out-%d.%s" % (number, container))
    times_file = os.path.join(work, "times-%d" % number)
    if os.path.exists(times_file):
        os.unlink(times_file)
    result = engine_run(options.program, tools, made[clip], output, codec, options.preset, size,
                        times_file)
    said = result.stdout + result.stderr
    status = result.returncode
    tries = parse_tries(said)
    first_fit = bool(tries) and not tries[0][2]
    got = os.path.getsize(output) if result.returncode == 0 else None
    video_bytes, audio_bytes = packet_bytes(output) if got else (None, None)
    kept = [t for t in tries if t[1] == got]
    if result.returncode not in (0, 1):
        print("failed: %s %s %s %.2f: %s" % (codec, container, kind, bpp,
                                            result.stderr.strip()))
    if got:
        os.unlink(output)
    # Content that can use the rate: given four times the size, the encoder makes a file
    # larger than the size. Asked only of a file under 95 % (any other shows it).
    ceiling = None
    if got and got < 0.95 * size and kind != "still":
        result = engine_run(options.program, tools, made[clip], output, codec, options.preset,
                            4 * size, times_file)
        if result.returncode == 0:
            ceiling = os.path.getsize(output)
            os.unlink(output)
    row = dict(codec=codec, container=container, kind=kind, frame="%dx%d" % (width, height),
               seconds=seconds, bits_per_pixel=bpp, size=size, got=got,
               status=status, tries=len(tries), first_fit=first_fit,
               try_rates=[t[0] for t in tries], try_sizes=[t[1] for t in tries],
               kept_rate=kept[0][0] if kept else None, video_bytes=video_bytes,
               audio_bytes=audio_bytes, ceiling=ceiling,
               uses_rate=kind != "still" and (ceiling is None or ceiling > size),
               refused=status == 1 and not tries, message=said.strip())
    print("%-5s %-4s %-18s %4.2f bpp: %s, %d tr%s%s" % (
        codec, container, kind, bpp,
        "%.2f%% of %d" % (100.0 * got / size, size) if got else
        "status %d" % row["status"], len(tries), "y" if len(tries) == 1 else "ies",
        "" if ceiling is None else ", %d at four times the size" % ceiling), flush=True)
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default=PROGRAM)
    parser.add_argument("--reduced", action="store_true")
    parser.add_argument("--preset", default="fast")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--codecs", default="x264,x265,vp9,av1,xvid",
                        help="the codecs whose files are encoded to their sizes, by commas")
    parser.add_argument("--jobs", type=int, choices=[1, 2], default=1,
                        help="files encoded at once (the timed passes: one at a time)")
    parser.add_argument("--json", help="also write every row here")
    parser.add_argument("--only", choices=["fits", "times"], help="one of the two tables")
    parser.add_argument("--timed", default="x264,x265,vp9,av1,xvid",
                        help="the codecs whose passes are timed, by commas")
    options = parser.parse_args()
    if not os.access(options.program, os.X_OK):
        sys.exit("no bitrate at %s: cmake --preset benchmark && cmake --build --preset benchmark"
                 % options.program)
    real = shutil.which("ffmpeg")
    if real is None:
        sys.exit("ffmpeg is not on PATH: tools/dependencies benchmark")

    if options.reduced:
        clips = [("motion, audio", 320, 240, 10), ("film grain", 320, 240, 10),
                 ("still", 320, 240, 10)]
    else:
        clips = [("still", 640, 360, 20), ("slow pan", 1280, 720, 30),
                 ("talking head", 640, 480, 60), ("film grain", 1280, 720, 20),
                 ("noise", 320, 240, 10), ("cartoon flat", 640, 480, 30),
                 ("scene cuts", 1280, 720, 20), ("motion, audio", 640, 360, 30),
                 ("motion, no audio", 320, 240, 60), ("motion, two tracks", 640, 480, 20)]

    work = tempfile.mkdtemp(prefix="bitrate-encode-bench-")
    tools = os.path.join(work, "tools")
    os.mkdir(tools)
    with open(os.path.join(tools, "ffmpeg"), "w") as wrapper:
        wrapper.write(WRAPPER.replace("@FFMPEG@", real).replace("@THREADS@",
                                                                str(options.threads)))
    os.chmod(os.path.join(tools, "ffmpeg"), 0o755)
    rows = []
    try:
        made = {clip: make_clip(work, *clip) for clip in clips} if options.only != "times" else {}
        work_list = [(codec, container, clip, bpp)
                     for codec, container in (PAIRS if options.only != "times" else [])
                     if codec in options.codecs.split(",")
                     for clip in clips for bpp in BITS_PER_PIXEL]
        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            for row in pool.map(lambda item: encode_one(options, tools, work, made, *item[1],
                                                        item[0]),
                                enumerate(work_list)):
                rows.append(row)
                if options.json:  # kept up to date, so that a long run stopped keeps its rows
                    with open(options.json, "w") as out:
                        json.dump(rows, out, indent=1)
        if rows:
            report_fits(rows)
        timed = (("motion, audio", 320, 240, 30) if options.reduced else
                 ("motion, audio", 640, 360, 20))
        if options.only != "fits":
            report_pass_times(options, tools, make_clip(work, *timed), timed, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report_fits(rows):
    # No file is ever over its size: where no try fits, the engine keeps none as OUT and
    # ends with status 1.
    # A file refused before encoding (a rate its codec cannot reach) is no output: it counts
    # in none of the shares.
    print("\n| codec | files | refused | none fitted (status 1) | fit at the first try "
          "| median filled | lowest filled | tries (mean, most) |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for codec in sorted({row["codec"] for row in rows}):
        mine = [row for row in rows if row["codec"] == codec]
        encoded = [row for row in mine if not row["refused"]]
        filled = [row["got"] / row["size"] for row in encoded
                  if row["got"] is not None and row["uses_rate"]]
        none_fitted = sum(1 for row in encoded if row["status"] != 0)
        print("| %s | %d | %d | %d | %s | %s | %s | %s |" % (
            codec, len(mine), len(mine) - len(encoded), none_fitted,
            "%.0f %%" % (100.0 * sum(row["first_fit"] for row in encoded) / len(encoded))
            if encoded else "-",
            "%.2f %%" % (100 * statistics.median(filled)) if filled else "-",
            "%.2f %%" % (100 * min(filled)) if filled else "-",
            "%.2f, %d" % (statistics.mean(row["tries"] for row in encoded),
                          max(row["tries"] for row in encoded)) if encoded else "-"))
    left_out = [row for row in rows if not row["uses_rate"] and row["kind"] != "still"]
    if left_out:
        print("\nLeft out of the shares filled, as content that cannot use the rate (four "
              "times the size made a file no larger than the size):")
        for row in left_out:
            print("  %s %s %s %.2f bpp: %.2f %% of %d, %d at four times the size" % (
                row["codec"], row["container"], row["kind"], row["bits_per_pixel"],
                100.0 * row["got"] / row["size"], row["size"], row["ceiling"]))


def report_pass_times(options, tools, clip_path, clip, work):
    """Each codec's two passes through the engine and by plain ffmpeg, alternately."""
    kind, width, height, seconds = clip
    tracks = len(KINDS[kind][1])
    print("\n| codec | pass | engine (median, spread) | plain ffmpeg (median, spread) | ratio |")
    print("| --- | --- | --- | --- | --- |")
    timed = options.timed.split(",")
    for codec, container in [("x264", "mkv"), ("x265", "mp4"), ("vp9", "webm"),
                             ("av1", "webm"), ("xvid", "avi")]:
        if codec not in timed:
            continue
        size = size_for(0.1, width, height, 25, seconds, tracks, container)
        # A size far above the file, so that the engine mostly runs one second pass, as
        # plain ffmpeg does; content that uses the rate still gets its try upwards, whose pass
        # is taken out of the engine's whole run below.
        size *= 4
        output = os.path.join(work, "timed." + container)
        times_file = os.path.join(work, "pass-times")
        dry = engine_run(options.program, tools, clip_path, output, codec, options.preset, size,
                         times_file, extra=["--dry-run"])
        commands = dry.stdout.strip().split("\n")
        engine = {1: [], 2: [], "both": []}
        plain = {1: [], 2: [], "both": []}
        retried = 0
        for _ in range(options.repetitions):
            if os.path.exists(times_file):
                os.unlink(times_file)
            start = time.monotonic_ns()
            engine_run(options.program, tools, clip_path, output, codec, options.preset, size,
                       times_file)
            whole = time.monotonic_ns() - start
            with open(times_file) as times:
                passes = [int(line) for line in times.read().split()]
            retried += len(passes) > 2
            engine[1].append(passes[0])
            engine[2].append(passes[1])
            engine["both"].append(whole - sum(passes[2:]))
            first, first_whole = plain_pass(commands[0], tools, times_file)
            second, second_whole = plain_pass(commands[1].replace(" -n ", " -y "), tools,
                                              times_file)
            plain[1].append(first)
            plain[2].append(second)
            plain["both"].append(first_whole + second_whole)
        # A pass: its time inside the wrapper. "both": the engine's whole run (its process, the
        # wrapper's, the check, the renaming), less any try after the first, against the two
        # plain passes' processes.
        if retried:
            print("| %s | | %d of %d runs tried upwards: their second try's pass is not "
                  "counted in \"both\" | | |" % (codec, retried, options.repetitions))
        for number in (1, 2, "both"):
            ours = statistics.median(engine[number]) / 1e6
            theirs = statistics.median(plain[number]) / 1e6
            print("| %s | %s | %.0f ms (%.0f to %.0f) | %.0f ms (%.0f to %.0f) | %.3f |" % (
                codec, number, ours, min(engine[number]) / 1e6, max(engine[number]) / 1e6,
                theirs, min(plain[number]) / 1e6, max(plain[number]) / 1e6, ours / theirs))


if __name__ == "__main__":
    main()
