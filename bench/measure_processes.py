#!/usr/bin/env python3
"""Whole-process figures of bitrate, side by side with one-line C and C++ programs.

    bench/measure_processes.py [--package BITRATE.deb] [--also OTHER/bitrate]... [path/to/bitrate]

The executable (default: build/default/bitrate) is that of a build tree: the references are
compiled with the flags its build.ninja gives bitrate (optimisation, Debian's hardening,
the C++ run-time linked in or not, --as-needed), so that each is linked as bitrate is.
The executable the package ships is measured beside it: the one in the Debian package given
with --package (`cpack -G DEB` in the build tree), or else a stripped copy of the given
one, which is what CPack installs from the default preset's build (its flags are the
package's: Debian's hardening, the C++ run-time linked in). Each --also executable (another
build, say with -DBITRATE_STATIC_CXX_RUNTIME=OFF) is measured beside them in the same runs.

Every figure is the median of RUNS runs of each program (run in turn, in an order shuffled
anew each round, so that the machine's load and the place in the round fall on all alike),
with the quartiles and the extremes:
  - CPU time (user + system) of a whole run with standard input and output redirected and
    no terminal at all (for bitrate: the five answers of the worked example, the five-second
    pause included: with no terminal it waits its full time, spending no CPU while it waits
    but some once it ends, which the one-line reference with the same pause shows, and a C
    stdio program that does the run's work: reads the five answers, prints the prompts and
    the bit rate, and waits as long);
  - peak memory (maximum resident set size) of that run;
  - the time from the program's start to its first output in a pseudo-terminal (for
    bitrate: to the first prompt, "Hours: "), beside the one-liner that reads the terminal's
    entry first (`setupterm`), as every program drawing through terminfo must;
  - the CPU time of an answer on the command line (`bitrate 1:30:00 128 700`) beside a C
    program that reads the three arguments with stdio and prints one number.

Each program is started by a small static launcher, so that what is measured is the program
alone, from its exec on: the launcher forks, makes the child a session leader (with the
pseudo-terminal as its controlling terminal for the start-up figure), takes the time and
execs the program; it reports that time and the child's resource usage. The pseudo-terminal
is opened and set up before, outside the figure; an exec from the launcher tears down no
large address space, as one from this script would. The peak memory is the program's own
above the launcher's few hundred KiB.
"""
import argparse
import fcntl
import os
import random
import select
import shlex
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ANSWERS = b"1\n30\n0\n128\n700\n"
# Runs of each program for every figure but the command-line answer (RUNS=... to change).
RUNS = int(os.environ.get("RUNS", 31))
ANSWER_RUNS = 301  # runs of each program for the command-line answer
TERMINAL = "xterm-256color"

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
C_LINE = '#include <stdio.h>\nint main(void) { puts("Hours: "); return 0; }\n'
# The same, then as long a pause as bitrate's: a process that sleeps five seconds pays for it
# in CPU time as it ends (its caches gone cold), which a reference that ends at once does not.
C_LINE_PAUSED = """#include <poll.h>
#include <stdio.h>
int main(void) {
    puts("Hours: ");
    fflush(stdout);
    poll(NULL, 0, 5000);
    return 0;
}
"""
# The same work as bitrate's redirected run, in C stdio: the five answers read, the bit rate
# computed and printed with the prompts, then the same pause.
C_DIALOGUE_PAUSED = r"""#include <poll.h>
#include <stdio.h>
int main(void) {
    static const char *const prompts[] = {"Hours: ", "Minutes: ", "Seconds: ",
                                          "Bitrate (kilobits/sec): ", "Size (MB): "};
    double answers[5];
    puts("DIVX bitrate calculator");
    for (int i = 0; i < 5; ++i) {
        fputs(prompts[i], stdout);
        if (scanf("%lf", &answers[i]) != 1) return 2;
        printf("%g\n", answers[i]);
    }
    double time = answers[0] * 3600 + answers[1] * 60 + answers[2];
    printf("Video bitrate: %lld\n", (long long)((answers[4] * 8192 - time * answers[3]) / time));
    fflush(stdout);
    poll(NULL, 0, 5000);
    return 0;
}
"""
# The same, after reading the terminal's entry as every program that draws on a terminal
# through terminfo does: the floor for bitrate's first prompt, which the terminal library sets.
C_LINE_TERMINFO = r"""#include <stdio.h>
#include <term.h>
int main(void) {
    int error = 0;
    if (setupterm(NULL, 1, &error) != 0) return 2;
    puts("Hours: ");
    return 0;
}
"""
IOSTREAM_LINE = '#include <iostream>\nint main() { std::cout << "Hours: " << std::endl; }\n'

# launcher REPORT_FD TERMINAL(0 or 1) PROGRAM ARGUMENTS...: writes "start NS" just before
# the exec and "end STATUS USER_US SYSTEM_US MAXRSS_KIB" once the program has ended.
LAUNCHER = r"""#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char **argv) {
    int report = atoi(argv[1]);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (argv[2][0] == '1' && ioctl(0, TIOCSCTTY, 0) != 0) _exit(126);
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        dprintf(report, "start %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
        close(report);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
    dprintf(report, "end %d %ld %ld %ld\n", status,
            usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
            usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec, usage.ru_maxrss);
    return 0;
}
"""


def ninja_flags(build_dir, statement, variable):
    """A variable of one build statement in build.ninja, split into arguments."""
    with open(os.path.join(build_dir, "build.ninja")) as ninja:
        lines = ninja.read().splitlines()
    for index, line in enumerate(lines):
        if line.startswith(statement):
            for following in lines[index + 1:]:
                if not following.startswith("  "):
                    break
                name, _, value = following.strip().partition(" = ")
                if name == variable:
                    return shlex.split(value)
    sys.exit(f"{build_dir}/build.ninja: no {variable} for '{statement}'")


class References:
    """Compiles the one-line programs with bitrate's own compile and link flags."""

    def __init__(self, build_dir, directory):
        compile_flags = ninja_flags(build_dir, "build CMakeFiles/bitrate.dir/src/main.cpp.o:",
                                    "FLAGS")
        # Code generation alone: warnings and the language standard change no code.
        self.compile = [f for f in compile_flags if f[:2] in ("-O", "-g", "-D", "-f", "-m", "-U")]
        self.link = ninja_flags(build_dir, "build bitrate:", "LINK_FLAGS")
        self.directory = directory

    def build(self, name, source, compiler, libraries=()):
        suffix = ".c" if compiler == "gcc" else ".cpp"
        path = os.path.join(self.directory, name)
        with open(path + suffix, "w") as out:
            out.write(source)
        subprocess.run([compiler] + self.compile + ["-o", path, path + suffix] + self.link +
                       list(libraries), check=True)
        return path


class Launch:
    """One program started by the launcher; `finish` waits for it and reads the report."""

    def __init__(self, launcher, command, stdin, stdout, terminal=False):
        self.report, report_end = os.pipe()
        self.process = subprocess.Popen(
            [launcher, str(report_end), "1" if terminal else "0"] + command,
            stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, pass_fds=(report_end,),
            env=dict(os.environ, TERM=TERMINAL))
        os.close(report_end)
        self.text = b""

    def start_nanoseconds(self):
        while b"\n" not in self.text:
            self.text += os.read(self.report, 256)
        return int(self.text.split()[1])

    def finish(self):
        """(exit status, CPU seconds, peak memory in KiB) of the program."""
        self.process.wait()
        while True:
            chunk = os.read(self.report, 256)
            if not chunk:
                break
            self.text += chunk
        os.close(self.report)
        end = self.text.split(b"end ")[1].split()
        status, user, system, memory = (int(field) for field in end)
        return status, (user + system) / 1e6, memory


def redirected_run(launcher, command, stdin_bytes):
    """Starts `command` with the bytes on standard input and output to /dev/null."""
    with tempfile.TemporaryFile() as stdin, open(os.devnull, "wb") as stdout:
        stdin.write(stdin_bytes)
        stdin.seek(0)
        return Launch(launcher, command, stdin, stdout)


def checked(launch, command):
    status, cpu, memory = launch.finish()
    if status != 0:
        sys.exit(f"{' '.join(command)} ended with wait status {status}")
    return cpu, memory


def time_to_output(launcher, command, marker):
    """Seconds from the exec of `command` in a pseudo-terminal until `marker` appears."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    launch = Launch(launcher, command, slave, slave, terminal=True)
    os.close(slave)
    start = launch.start_nanoseconds()
    seen = b""
    elapsed = None
    while elapsed is None:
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
        if marker in seen:
            elapsed = (time.clock_gettime_ns(time.CLOCK_MONOTONIC) - start) / 1e9
    os.close(master)  # bitrate, waiting for its first answer, ends by the hang-up
    launch.finish()
    if elapsed is None:
        sys.exit(f"{command[0]} never showed {marker!r}")
    return elapsed


def summary(samples, scale):
    """Median, quartiles and extremes, scaled."""
    quartiles = statistics.quantiles(samples, n=4)
    return (statistics.median(samples) * scale, quartiles[0] * scale, quartiles[2] * scale,
            min(samples) * scale, max(samples) * scale)


def print_table(title, unit, scale, rows, reference):
    print(f"\n{title}, {len(rows[0][1])} runs each (median, quartiles, lowest and highest):")
    print(f"{'program':<26} {unit:>9} {'quartiles':>17} {'extremes':>17} {'/ ' + reference:>10}")
    base = statistics.median(dict(rows)[reference])
    for name, samples in rows:
        median, low, high, least, most = summary(samples, scale)
        ratio = statistics.median(samples) / base
        print(f"{name:<26} {median:>9.3f} {low:>8.3f} {high:>8.3f} {least:>8.3f} {most:>8.3f}"
              f" {ratio:>10.2f}")


def whole_runs(launcher, programs):
    """CPU and peak memory of redirected runs. bitrate's pause makes a run last five seconds:
    every program is started 20 ms after the one before, when that one has done its work
    (bitrate's runs then wait out their pauses together), and all are waited for at the end."""
    cpu = {name: [] for name, _, _ in programs}
    memory = {name: [] for name, _, _ in programs}
    pending = []
    order = random.Random(1)
    for _ in range(RUNS):
        for name, command, stdin_bytes in order.sample(programs, len(programs)):
            pending.append((name, command, redirected_run(launcher, command, stdin_bytes)))
            time.sleep(0.02)
    for name, command, launch in pending:
        seconds, kib = checked(launch, command)
        cpu[name].append(seconds)
        memory[name].append(kib)
    names = [name for name, _, _ in programs]
    print_table("A whole redirected run, CPU (user + system)", "ms", 1000,
                [(name, cpu[name]) for name in names], "C stdio one line")
    print_table("Peak memory of that run", "MiB", 1 / 1024,
                [(name, memory[name]) for name in names], "C stdio one line")


def first_prompts(launcher, programs):
    samples = {name: [] for name, _ in programs}
    order = random.Random(1)
    for _ in range(RUNS):
        for name, command in order.sample(programs, len(programs)):
            samples[name].append(time_to_output(launcher, command, b"Hours: "))
    print_table("From the exec to the first prompt in a pseudo-terminal", "ms", 1000,
                [(name, samples[name]) for name, _ in programs], "C stdio one line")


def answer_of(command):
    """Runs `command` with no terminal; returns its standard output."""
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          start_new_session=True, check=True).stdout


def command_line_answers(launcher, bitrate, c_answer):
    """CPU time of bitrate's answer on the command line beside the C program's."""
    for arguments, expected in FILMS:
        for program in (bitrate, c_answer):
            got = answer_of([program] + arguments)
            if got != expected:
                sys.exit(f"{program} {' '.join(arguments)} printed {got!r}, not {expected!r}")
    samples = {bitrate: [], c_answer: []}
    for run in range(ANSWER_RUNS):
        arguments = FILMS[run % len(FILMS)][0]
        for program in (bitrate, c_answer):
            command = [program] + arguments
            samples[program].append(checked(redirected_run(launcher, command, b""), command)[0])
    print_table(f"An answer on the command line over {len(FILMS)} films, CPU", "ms", 1000,
                [("bitrate", samples[bitrate]), ("C sscanf/printf", samples[c_answer])],
                "C sscanf/printf")


def packaged_executable(bitrate, package, directory):
    """The executable the package ships: from the package, or `bitrate` stripped as CPack
    strips it."""
    if package:
        tree = os.path.join(directory, "package")
        subprocess.run(["dpkg-deb", "-x", package, tree], check=True)
        return "bitrate, from the package", os.path.join(tree, "usr", "bin", "bitrate")
    stripped = os.path.join(directory, "bitrate")
    subprocess.run(["strip", "-o", stripped, bitrate], check=True)
    return "bitrate, stripped", stripped


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bitrate", nargs="?", default="build/default/bitrate")
    parser.add_argument("--package", help="the Debian package of that build")
    parser.add_argument("--also", action="append", default=[],
                        help="another bitrate executable to measure beside it")
    arguments = parser.parse_args()
    bitrate = os.path.abspath(arguments.bitrate)
    with tempfile.TemporaryDirectory() as directory:
        references = References(os.path.dirname(bitrate), directory)
        launcher = os.path.join(directory, "launcher")
        with open(launcher + ".c", "w") as out:
            out.write(LAUNCHER)
        subprocess.run(["gcc", "-O2", "-static", "-o", launcher, launcher + ".c"], check=True)
        c_line = references.build("c_line", C_LINE, "gcc")
        c_line_paused = references.build("c_line_paused", C_LINE_PAUSED, "gcc")
        c_dialogue_paused = references.build("c_dialogue_paused", C_DIALOGUE_PAUSED, "gcc")
        iostream_line = references.build("iostream_line", IOSTREAM_LINE, "g++")
        c_line_terminfo = references.build("c_line_terminfo", C_LINE_TERMINFO, "gcc", ["-ltinfo"])
        c_answer = references.build("c_answer", C_ANSWER, "gcc")
        print(f"load: {open('/proc/loadavg').read().strip()}")
        print(f"references built with: {' '.join(references.compile + references.link)}")
        bitrates = [("bitrate", bitrate),
                    packaged_executable(bitrate, arguments.package, directory)]
        bitrates += [(os.path.relpath(other)[-26:], os.path.abspath(other))
                     for other in arguments.also]
        references_run = [("C stdio one line", [c_line], b""),
                          ("C++ iostream one line", [iostream_line], b"")]
        whole_runs(launcher, [(name, [path], ANSWERS) for name, path in bitrates] +
                   references_run + [("C stdio one line, 5 s pause", [c_line_paused], b""),
                                      ("C stdio dialogue, 5 s pause", [c_dialogue_paused],
                                       ANSWERS)])
        first_prompts(launcher, [(name, [path]) for name, path in bitrates] +
                      [(name, command) for name, command, _ in references_run] +
                      [("C stdio, terminfo read", [c_line_terminfo])])
        command_line_answers(launcher, bitrate, c_answer)
        print(f"\nload: {open('/proc/loadavg').read().strip()}")


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
