// Encoding to a size, run by the engine's driver as a whole process: real two-pass encodes
// of a short generated clip in each container, and stand-ins for ffmpeg (shell scripts on
// PATH) for what a real encoder would not do on demand: write too large a file, take long
// enough to be interrupted, fail.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/outside_tools.h"
#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

// The clip: 2 s of 160x120 at 25 fps with a sine tone, losslessly stored. The stand-ins read
// no input, which has no audio to them.
constexpr std::string_view clipFacts = "--duration=2 --frame=160x120 --fps=25 --audio=flac:0";
constexpr std::string_view silentFacts = "--duration=2 --frame=160x120 --fps=25";

std::set<std::string> namesIn(const std::string& folder, std::string_view prefix = "") {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.starts_with(prefix)) names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

// A process's state as /proc shows it: 'T' stopped, 'Z' ended, '?' gone.
char processState(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Ended, even where nothing has reaped it yet.
bool alive(pid_t pid) {
    const char state = processState(pid);
    return state != '?' && state != 'Z' && state != 'X';
}

std::int64_t fileSize(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? std::int64_t(status.st_size) : -1;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> list;
    std::string word;
    for (const char c : text) {
        if (c == ' ') {
            if (!word.empty()) list.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) list.push_back(word);
    return list;
}

class Encode : public ::testing::Test {
protected:
    void SetUp() override {
        char folderTemplate[] = "/tmp/bitrate-encode-test-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder_ = folderTemplate;
        work_ = folder_ + "/work";    // where OUT goes
        tmp_ = folder_ + "/tmp";      // the run's TMPDIR
        tools_ = folder_ + "/tools";  // stand-ins put before the PATH
        for (const std::string& made : {work_, tmp_, tools_}) mkdir(made.c_str(), 0755);
    }
    void TearDown() override { runTool("rm -rf " + shellQuoted(folder_)); }

    // The tests that run the real encoder: they need ffmpeg, and they are left to the native
    // suites under the arm64 emulator, where every pass would run emulated.
    bool realEncoderMissing() {
        if (!child::emulator().empty()) return true;
        return installedProgram("ffmpeg").empty();
    }

    void makeClip() {
        const ToolResult made = runTool(
            "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f "
            "lavfi "
            "-i sine=frequency=440:duration=2 -c:v ffv1 -c:a flac -y " +
            shellQuoted(work_ + "/clip.mkv"));
        ASSERT_EQ(made.status, 0) << made.output;
    }

    Environment environment(bool standIn = false) const {
        return withEntries(
            defaultEnvironment(),
            {"PATH=" + (standIn ? tools_ + ":" : std::string()) + "/usr/local/bin:/usr/bin:/bin",
             "TMPDIR=" + tmp_, pauses_ ? "PAUSE" : "PAUSE=0"});
    }

    // The driver's arguments: the clip's facts, then `more`, with OUT in the work folder.
    std::vector<std::string> arguments(std::string_view more, const std::string& output,
                                       bool standIn = false) const {
        std::vector<std::string> list = words(standIn ? silentFacts : clipFacts);
        for (std::string& word : words(more)) list.push_back(word);
        list.insert(list.end(), {"-i", work_ + "/clip.mkv", "-o", work_ + "/" + output});
        return list;
    }

    RedirectedResult run(std::string_view more, const std::string& output, bool standIn = false) {
        return runRedirected(RedirectedOptions()
                                 .withProgram(ENCODE_DRIVER)
                                 .withArguments(arguments(more, output, standIn))
                                 .withEnvironment(environment(standIn))
                                 .withInput("", InputFrom::nullDevice)
                                 .withTimeout(std::chrono::seconds(120)));
    }

    // A stand-in for ffmpeg: `body` runs with $out the output named last, $rate the -b:v
    // value, $pass 1 or 2, $stats the statistics' prefix.
    void standIn(const std::string& body) {
        writeFile(tools_ + "/ffmpeg",
                  "#!/bin/sh\n"
                  "prev=; out=; rate=; pass=; stats=\n"
                  "for a; do\n"
                  "  case $prev in -b:v) rate=$a;; -pass) pass=$a;; -passlogfile) stats=$a;; esac\n"
                  "  prev=$a; out=$a\n"
                  "done\n" +
                      body,
                  0755);
    }

    // Only the clip and `kept` in the work folder, nothing in TMPDIR. (Libxvid's copies in
    // /tmp are looked for by a test of their own, by name: the tests that run beside this one
    // make theirs there too.)
    void expectNothingLeftBut(const std::set<std::string>& kept) {
        std::set<std::string> expected = kept;
        if (fileSize(work_ + "/clip.mkv") >= 0) expected.insert("clip.mkv");
        EXPECT_EQ(namesIn(work_), expected);
        EXPECT_EQ(namesIn(tmp_), std::set<std::string>{});
    }

    std::string folder_, work_, tmp_, tools_;
    bool pauses_ = true;  // a stand-in's own pauses, where it has any
};

TEST_F(Encode, EachContainerGetsATwoPassFileUnderItsSize) {
    if (realEncoderMissing()) GTEST_SKIP() << "needs ffmpeg, natively (not under an emulator)";
    makeClip();
    struct Case {
        std::string_view options;
        std::string output;
    };
    // 60,000 bytes for 2 s: 240 kbps, 64 kbps of it audio; the video rate leaves a few
    // per cent for the container and the encoder's miss.
    const Case cases[] = {
        {"--codec=x264", "clip.MKV"},
        {"--codec=x264", "clip.mp4"},
        {"--codec=vp9", "clip.webm"},
        {"--codec=xvid", "clip.avi"},
    };
    std::set<std::string> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RedirectedResult result =
            run(std::string(c.options) +
                    " --preset=fast --audio-rate=64000 --video=160000 --size=60000 --overhead=2000",
                c.output);
        EXPECT_EQ(result.status, exitedWith(0)) << result.errors;
        EXPECT_EQ(result.errors, "");
        const std::int64_t size = fileSize(work_ + "/" + c.output);
        EXPECT_GT(size, 0);
        EXPECT_LE(size, 60'000);
        EXPECT_NE(result.output.find(c.output + "': " + std::to_string(size) + " bytes"),
                  std::string::npos)
            << result.output;
        made.insert(c.output);
    }
    expectNothingLeftBut(made);
}

TEST_F(Encode, TheDryRunsCommandsRunByShGiveTheSameFileBitForBit) {
    if (realEncoderMissing()) GTEST_SKIP() << "needs ffmpeg, natively (not under an emulator)";
    makeClip();
    const std::string options = "--preset=fast --audio-rate=64000 --video=200000 --size=1000000";
    const RedirectedResult encoded = run(options, "run.mkv");
    ASSERT_EQ(encoded.status, exitedWith(0)) << encoded.errors;
    const RedirectedResult dry = run(options + " --dry-run", "by-hand.mkv");
    ASSERT_EQ(dry.status, exitedWith(0)) << dry.errors;
    EXPECT_EQ(std::count(dry.output.begin(), dry.output.end(), '\n'), 2) << dry.output;
    expectNothingLeftBut({"run.mkv"});  // a dry run makes nothing
    writeFile(folder_ + "/commands", dry.output);
    const ToolResult byHand =
        runTool("cd " + shellQuoted(work_) + " && sh -e " + shellQuoted(folder_ + "/commands"));
    ASSERT_EQ(byHand.status, 0) << byHand.output;
    EXPECT_EQ(fileText(work_ + "/by-hand.mkv"), fileText(work_ + "/run.mkv"));
}

TEST_F(Encode, AFileOverTheSizeIsEncodedAgainAtARateScaledToTheRoom) {
    // Files of rate x 0.3 bytes: 1,100,000 bits per second gives 330,000 bytes for 300,000
    // asked, so the second try gets 1,100,000 x 300,000 / 330,000 less 0.5 %.
    standIn(
        "[ \"$out\" = /dev/null ] && exit 0\n"
        "echo \"$rate\" >> " +
        shellQuoted(folder_ + "/rates") +
        "\n"
        "head -c $((rate * 3 / 10)) /dev/zero > \"$out\"\n");
    const RedirectedResult result = run("--video=1100000 --size=300000", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(0)) << result.errors;
    EXPECT_EQ(fileText(folder_ + "/rates"), "1100000\n995000\n");
    EXPECT_EQ(fileSize(work_ + "/o.mkv"), 298'500);
    EXPECT_NE(result.output.find("try 1: video 1100000 bits per second, 330000 bytes, over"),
              std::string::npos)
        << result.output;
    expectNothingLeftBut({"o.mkv"});
}

TEST_F(Encode, WhenNoTryFitsTheLastIsKeptUnderItsTemporaryNameAndNamed) {
    standIn("[ \"$out\" = /dev/null ] && exit 0\nhead -c 300001 /dev/zero > \"$out\"\n");
    const RedirectedResult result = run("--video=1100000 --size=300000", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(1));
    const std::set<std::string> left = namesIn(work_, ".o.");
    ASSERT_EQ(left.size(), 1U) << result.errors;
    const std::string kept = *left.begin();
    EXPECT_TRUE(kept.ends_with(".mkv")) << kept;
    EXPECT_NE(result.errors.find("no try fitted into 300000 bytes; the last is kept as '" + work_ +
                                 "/" + kept + "'"),
              std::string::npos)
        << result.errors;
    // The same bytes at a lower rate: the encoder cannot come down, and no third try is made.
    EXPECT_NE(result.errors.find("try 2:"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("try 3:"), std::string::npos) << result.errors;
    expectNothingLeftBut({kept});
}

TEST_F(Encode, AnEncoderThatFailsIsStatusOneWithItsLastLinesAndLeavesNothing) {
    standIn(
        "echo 'Unknown encoder' >&2\necho 'Conversion failed!' >&2\n"
        "[ \"$pass\" = 2 ] && exit 3\n: > \"$stats-0.log\"\n");
    const RedirectedResult result = run("--video=100000 --size=300000", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(1));
    EXPECT_EQ(result.errors,
              "bitrate: ffmpeg failed in pass 2 (exit status 3); its last lines:\n"
              "Unknown encoder\nConversion failed!\n");
    expectNothingLeftBut({});
}

TEST_F(Encode, WithoutFfmpegOnPathTheRunIsStatusOneNamingThePackage) {
    const RedirectedResult result =
        runRedirected(RedirectedOptions()
                          .withProgram(ENCODE_DRIVER)
                          .withArguments(arguments("--video=100000 --size=300000", "o.mkv", true))
                          .withEnvironment(withEntries(environment(), {"PATH=" + tools_})));
    EXPECT_EQ(result.status, exitedWith(1));
    EXPECT_EQ(result.errors, "bitrate: ffmpeg is not on PATH: install Debian's package ffmpeg\n");
    expectNothingLeftBut({});
}

TEST_F(Encode, AnExistingOutputIsLeftAloneUnlessOverwriteIsGiven) {
    standIn("[ \"$out\" = /dev/null ] && exit 0\nprintf new > \"$out\"\n");
    writeFile(work_ + "/o.mkv", "old");
    RedirectedResult result = run("--video=100000 --size=300000", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(1));
    EXPECT_EQ(result.errors, "bitrate: '" + work_ + "/o.mkv' exists; --overwrite replaces it\n");
    EXPECT_EQ(fileText(work_ + "/o.mkv"), "old");
    result = run("--video=100000 --size=300000 --overwrite", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(0)) << result.errors;
    EXPECT_EQ(fileText(work_ + "/o.mkv"), "new");
    expectNothingLeftBut({"o.mkv"});
}

// A stand-in whose second pass writes half a file, reports progress and waits (in a child
// of its own, as an encoder's threads would keep it busy) until it is ended.
constexpr std::string_view slowSecondPass =
    "[ \"$pass\" = 1 ] && { : > \"$stats-0.log\"; exit 0; }\n"
    "head -c 1000 /dev/zero > \"$out\"\n"
    "printf 'out_time_us=1000000\\nspeed=0.50x\\ntotal_size=1000\\nprogress=continue\\n' >&3\n"
    "sleep 60 &\n"
    "echo $! > \"$PIDS\"\n"
    "wait\n";

TEST_F(Encode, TheBreakOrATerminationInAPassEndsTheEncodersGroupAndLeavesNothing) {
    struct Case {
        std::string_view what;
        int signal;
        bool typed;  // Ctrl+C on the terminal, else the signal sent from outside
    };
    const Case cases[] = {
        {"Ctrl+C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pids = folder_ + "/pids";
        unlink(pids.c_str());
        standIn(std::string(slowSecondPass));
        PtySession session(
            PtyOptions()
                .withProgram(ENCODE_DRIVER)
                .withArguments(arguments("--video=100000 --size=300000", "o.mkv", true))
                .withEnvironment(withEntries(environment(true), {"PIDS=" + pids})));
        ASSERT_TRUE(waitForText(session, "pass 2 of 2: 50%, 0.50x, 0:02 left, 0.0 MiB"));
        ASSERT_TRUE(waitUntil(patience, [&] { return !fileText(pids).empty(); }));
        const pid_t sleeper = std::atoi(fileText(pids).c_str());
        if (c.typed) {
            session.send("\x03");
        } else {
            session.sendSignal(c.signal);
        }
        EXPECT_EQ(session.waitForExit(), killedBy(c.signal));
        EXPECT_TRUE(waitUntil(patience, [&] { return !alive(sleeper); }))
            << "the encoder's own child still runs";
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
        expectNothingLeftBut({});
    }
}

TEST_F(Encode, LibxvidsCopyOfTheStatisticsIsRemovedAfterABreakAndAnotherRunsIsNot) {
    // libxvid's second pass copies the statistics to /tmp/xvidff.XXXXXX and removes the copy
    // only when it ends in order; the stand-in makes the copy and is ended before it can.
    const std::string pids = folder_ + "/pids";
    const std::string othersCopy = "/tmp/xvidff.encode-test-" + std::to_string(getpid());
    writeFile(othersCopy, "another run's statistics");
    standIn(
        "[ \"$pass\" = 1 ] && { echo 'our statistics' > \"$stats-0.log\"; exit 0; }\n"
        "copy=$(mktemp /tmp/xvidff.XXXXXX)\n"
        "cat \"$stats-0.log\" > \"$copy\"\n"
        "echo \"$copy\" > \"$COPY\"\n"
        "printf 'progress=continue\\n' >&3\n"
        "sleep 60 &\n"
        "echo $! > \"$PIDS\"\n"
        "wait\n");
    const std::string copyName = folder_ + "/copy";
    PtySession session(
        PtyOptions()
            .withProgram(ENCODE_DRIVER)
            .withArguments(arguments("--codec=xvid --video=100000 --size=300000", "o.avi", true))
            .withEnvironment(withEntries(environment(true), {"PIDS=" + pids, "COPY=" + copyName})));
    ASSERT_TRUE(waitUntil(patience, [&] { return !fileText(pids).empty(); }));
    std::string copy = fileText(copyName);
    ASSERT_FALSE(copy.empty());
    copy.pop_back();
    EXPECT_EQ(fileText(copy), "our statistics\n");
    session.send("\x03");
    EXPECT_EQ(session.waitForExit(), killedBy(SIGINT));
    EXPECT_EQ(fileSize(copy), -1) << copy << " is left";
    EXPECT_EQ(fileText(othersCopy), "another run's statistics");
    unlink(othersCopy.c_str());
    expectNothingLeftBut({});
}

TEST_F(Encode, CtrlZStopsTheEncoderWithTheProgramAndTheRunGoesOnAfterwards) {
    const std::string pids = folder_ + "/pids";
    standIn(
        "[ \"$pass\" = 1 ] && exit 0\n"
        "printf 'out_time_us=1000000\\nprogress=continue\\n' >&3\n"
        "echo $$ > \"$PIDS\"\n"
        // Bounded, so that it ends by itself even where the test fails before it says go.
        "i=0; while [ ! -e \"$GO\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); done\n"
        "printf data > \"$out\"\n"
        "printf 'out_time_us=2000000\\nprogress=end\\n' >&3\n");
    const std::string go = folder_ + "/go";
    PtySession session(
        PtyOptions()
            .withProgram(ENCODE_DRIVER)
            .withArguments(arguments("--video=100000 --size=300000", "o.mkv", true))
            .withEnvironment(withEntries(environment(true), {"PIDS=" + pids, "GO=" + go})));
    ASSERT_TRUE(waitForText(session, "pass 2 of 2: 50%"));
    ASSERT_TRUE(waitUntil(patience, [&] { return !fileText(pids).empty(); }));
    const pid_t encoder = std::atoi(fileText(pids).c_str());
    session.send("\x1a");
    ASSERT_TRUE(session.waitFor([](const PtySession& s) { return s.stopped(); }));
    EXPECT_TRUE(waitUntil(patience, [&] { return processState(encoder) == 'T'; }))
        << "the encoder runs on while the program is stopped";
    session.sendSignal(SIGCONT);
    EXPECT_TRUE(waitUntil(patience, [&] { return processState(encoder) != 'T'; }));
    writeFile(go, "");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(fileText(work_ + "/o.mkv"), "data");
}

TEST_F(Encode, TheProgressLineIsOneLineAPassCutToTheTerminalAndNotShownElsewhere) {
    standIn(
        "for t in 500000 1000000 1500000; do\n"
        "  printf 'out_time_us=%s\\nspeed=2.00x\\ntotal_size=%s\\nprogress=continue\\n' "
        "$t $((t / 10)) >&3\n"
        "  sleep ${PAUSE-0.15}\n"
        "done\n"
        "[ \"$out\" = /dev/null ] || head -c 200000 /dev/zero > \"$out\"\n"
        "printf 'out_time_us=2000000\\nspeed=2.00x\\ntotal_size=200000\\nprogress=end\\n' >&3\n");
    PtySession session(PtyOptions()
                           .withProgram(ENCODE_DRIVER)
                           .withSize(10, 30)
                           .withArguments(arguments("--video=100000 --size=300000", "o.mkv", true))
                           .withEnvironment(environment(true)));
    ASSERT_TRUE(waitForText(session, "pass 1 of 2: 50%, 2.00x, 0:0")) << session.output();
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    const std::vector<std::string> screen = session.screen();
    ASSERT_GE(screen.size(), 2U);
    EXPECT_EQ(screen[0], "pass 1 of 2: 100%, 2.00x");
    EXPECT_EQ(screen[1], "pass 2 of 2: 100%, 2.00x, 0.2");  // 29 of the 30 columns
    EXPECT_NE(session.output().find("o.mkv': 200000 bytes, 66.67% of 300000"), std::string::npos);

    // Redirected, only the final word; unless --progress asks for the lines. (The stand-in
    // takes no pauses in these.)
    pauses_ = false;
    const RedirectedResult quiet = run("--video=100000 --size=300000 --overwrite", "o.mkv", true);
    EXPECT_EQ(quiet.status, exitedWith(0));
    EXPECT_EQ(quiet.errors, "");
    const RedirectedResult asked =
        run("--video=100000 --size=300000 --overwrite --progress", "o.mkv", true);
    EXPECT_NE(asked.errors.find("\rpass 2 of 2: 100%, 2.00x, 0.2 MiB"), std::string::npos)
        << asked.errors;
    // And in a terminal, none with --no-progress.
    PtySession silent(PtyOptions()
                          .withProgram(ENCODE_DRIVER)
                          .withArguments(arguments("--video=100000 --size=300000 --overwrite "
                                                   "--no-progress",
                                                   "o.mkv", true))
                          .withEnvironment(environment(true)));
    EXPECT_EQ(silent.waitForExit(), exitedWith(0));
    EXPECT_EQ(silent.output().find("pass "), std::string::npos) << silent.output();
}

}  // namespace
}  // namespace bitrate
