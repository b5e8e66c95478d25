// Encoding to a size through the real executable (bitrate -i CLIP -o OUT SIZE): real two-pass
// encodes of a short generated clip in each container, and stand-ins for ffmpeg (shell
// scripts on PATH) for what a real encoder would not do on demand: write too large a file,
// take long enough to be interrupted, fail. The clips are made by the build machine's own
// ffmpeg; the stand-ins read none of them.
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

#include "support/media_clips.h"
#include "support/outside_tools.h"
#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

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

// The words of a text, between blanks and line ends.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> list;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\n') {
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

    // The tests that run the real encoder are left to the native suites under the arm64
    // emulator, where every pass would run emulated.
    static bool underEmulator() { return !child::emulator().empty(); }

    // The clip: 2 s of 160x120 at 25 fps, with a sine tone (`audio`) or none, losslessly
    // stored. A stand-in reads no input: its clip has no audio, so that the video is all
    // of its file.
    void makeClip(bool audio = true) {
        const ToolResult made =
            runTool("ffmpeg -nostdin -v error " + generatedInputs(2, audio ? 1 : 0) +
                    " -c:v ffv1 -c:a flac -fflags +bitexact -y " + shellQuoted(clip()));
        ASSERT_EQ(made.status, 0) << made.output;
    }
    std::string clip() const { return work_ + "/clip.mkv"; }

    Environment environment(bool standIn = false) const {
        return withEntries(
            defaultEnvironment(),
            {"PATH=" + (standIn ? tools_ + ":" : std::string()) + "/usr/local/bin:/usr/bin:/bin",
             "TMPDIR=" + tmp_, pauses_ ? "PAUSE" : "PAUSE=0"});
    }

    // -i CLIP -o OUT, OUT in the work folder, then `more`: the size and the options.
    std::vector<std::string> arguments(std::string_view more, const std::string& output) const {
        std::vector<std::string> list = {"-i", clip(), "-o", work_ + "/" + output};
        for (std::string& word : words(more)) list.push_back(word);
        return list;
    }

    RedirectedResult run(std::string_view more, const std::string& output, bool standIn = false) {
        return runRedirected(RedirectedOptions()
                                 .withArguments(arguments(more, output))
                                 .withEnvironment(environment(standIn))
                                 .withInput("", InputFrom::nullDevice)
                                 .withTimeout(std::chrono::seconds(120)));
    }

    // A stand-in for ffmpeg: `body` runs with $out the output named last, $rate the -b:v
    // value, $pass 1 or 2, $stats the statistics' prefix. The clip it is given is made first,
    // by the real ffmpeg.
    void standIn(const std::string& body) {
        makeClip(false);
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
    SKIP_WITHOUT_MEDIA_TOOLS();
    if (underEmulator()) GTEST_SKIP() << "real encodes are left to the native suites";
    makeClip();
    struct Case {
        std::string_view options;
        std::string output;
    };
    // 60,000 bytes for 2 s: 240 kbps, 64 kbps of it audio.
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
            run(std::string(c.options) + " --preset=fast --si -a 64 60kB", c.output);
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

// Regression: the first pass went to the null muxer, which repeats no frame, and x264's
// second pass into MP4 or AVI met a repeated frame its statistics did not have.
TEST_F(Encode, AFilmWhoseVideoStartsLateFitsAContainerOfConstantFrameRate) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    if (underEmulator()) GTEST_SKIP() << "real encodes are left to the native suites";
    // H.264 with B-frames in Matroska, as films come: its video starts some 20 ms in.
    const ToolResult made = runTool("ffmpeg -nostdin -v error " + generatedInputs(2, 1) +
                                    " -c:v libx264 -preset ultrafast -bf 3 -c:a aac "
                                    "-fflags +bitexact -y " +
                                    shellQuoted(clip()));
    ASSERT_EQ(made.status, 0) << made.output;
    for (const std::string output : {"late.mp4", "late.avi"}) {
        SCOPED_TRACE(output);
        const RedirectedResult result = run("--preset=fast --si -a 64 60kB", output);
        EXPECT_EQ(result.status, exitedWith(0)) << result.errors;
        EXPECT_GT(fileSize(work_ + "/" + output), 0);
    }
    expectNothingLeftBut({"late.mp4", "late.avi"});
}

TEST_F(Encode, TheDryRunsCommandsRunByShGiveTheSameFileBitForBit) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    if (underEmulator()) GTEST_SKIP() << "real encodes are left to the native suites";
    makeClip();
    // A size the small clip cannot come near, so that the first try is the file kept.
    const std::string options = "--preset=fast --si -a 64 1MB";
    const RedirectedResult encoded = run(options, "run.mkv");
    ASSERT_EQ(encoded.status, exitedWith(0)) << encoded.errors;
    ASSERT_NE(encoded.output.find("try 1:"), std::string::npos) << encoded.output;
    ASSERT_EQ(encoded.output.find("try 2:"), std::string::npos) << encoded.output;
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

TEST_F(Encode, WhatTheContainerCannotHoldIsRefusedBeforeAnythingRuns) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    standIn("echo \"$rate\" >> " + shellQuoted(folder_ + "/rates") + "\n");
    struct Case {
        std::string output;
        std::string_view options;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"o.avi", "--codec=vp9 300000B", 2,
         "bitrate: AVI holds no vp9 video (only x264 or xvid)\n"},
        {"o.ogg", "300000B", 2,
         "bitrate: '" + work_ +
             "/o.ogg' names no container bitrate writes (.mkv, .webm, .mp4, .avi); "
             "--container=mkv|webm|mp4|avi chooses one\n"},
        // 2 s in 3,000 bytes: some 11 kbps of video, under the least a picture needs.
        {"o.mkv", "3000B", 1, "bitrate: a video rate of "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RedirectedResult result = run(c.options, c.output, true);
        EXPECT_EQ(result.status, exitedWith(c.status));
        EXPECT_TRUE(result.errors.starts_with(c.says)) << result.errors;
        EXPECT_EQ(result.output, "");
    }
    EXPECT_EQ(fileSize(folder_ + "/rates"), -1) << "the encoder ran";
    expectNothingLeftBut({});
}

TEST_F(Encode, AFileOverTheSizeIsEncodedAgainAndEachTryIsReported) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    // Files of rate x 0.3 bytes: for 300,000 asked in 2 s, the first try at some 1.19 Mbps
    // makes 357,000; the second, scaled to the room, fits.
    standIn(
        "[ \"$out\" = /dev/null ] && exit 0\n"
        "echo \"$rate\" >> " +
        shellQuoted(folder_ + "/rates") +
        "\n"
        "head -c $((rate * 3 / 10)) /dev/zero > \"$out\"\n");
    const RedirectedResult result = run("300000B --format=json", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(0)) << result.errors;
    const std::vector<std::string> rates = words(fileText(folder_ + "/rates"));
    ASSERT_EQ(rates.size(), 2U);
    const std::int64_t first = std::stoll(rates[0]), second = std::stoll(rates[1]);
    EXPECT_EQ(first % 1000, 0);
    EXPECT_LT(second, first);
    EXPECT_EQ(fileSize(work_ + "/o.mkv"), second * 3 / 10);
    const std::string tries =
        "\"tries\":[{\"video_bits_per_second\":" + rates[0] +
        ",\"file_bytes\":" + std::to_string(first * 3 / 10) +
        ",\"fits\":false,\"kept\":false},{\"video_bits_per_second\":" + rates[1] +
        ",\"file_bytes\":" + std::to_string(second * 3 / 10) + ",\"fits\":true,\"kept\":true}]";
    EXPECT_NE(result.output.find(tries), std::string::npos) << result.output;
    EXPECT_TRUE(result.output.starts_with("{\"name\":\"" + clip() + "\",\"output\":\"" + work_ +
                                          "/o.mkv\",\"size_bytes\":300000,"))
        << result.output;
    expectNothingLeftBut({"o.mkv"});
}

TEST_F(Encode, WhenNoTryFitsTheLastIsKeptUnderItsTemporaryNameAndNamed) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    struct Case {
        std::string_view what;
        std::string sizes;  // of each try in turn
        std::size_t tries;
    };
    const Case cases[] = {
        {"three tries, each over", "400000 350000 300001", 3},
        // The same bytes at a lower rate: the encoder cannot come down.
        {"the same file twice", "300001 300001 300001", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runTool("rm -f " + shellQuoted(work_) + "/.o.* " + shellQuoted(folder_ + "/count"));
        standIn(
            "[ \"$out\" = /dev/null ] && exit 0\n"
            "echo >> " +
            shellQuoted(folder_ + "/count") +
            "\n"
            "set -- " +
            c.sizes +
            "\n"
            "shift $(($(wc -l < " +
            shellQuoted(folder_ + "/count") +
            ") - 1))\n"
            "head -c $1 /dev/zero > \"$out\"\n");
        const RedirectedResult result = run("300000B --format=csv", "o.mkv", true);
        EXPECT_EQ(result.status, exitedWith(1));
        const std::set<std::string> left = namesIn(work_, ".o.");
        ASSERT_EQ(left.size(), 1U) << result.errors;
        const std::string kept = *left.begin();
        EXPECT_TRUE(kept.ends_with(".mkv")) << kept;
        const std::string keptPath = work_ + "/" + kept;
        EXPECT_NE(result.errors.find("no try fitted into 300000 bytes; the last is kept as '" +
                                     keptPath + "'"),
                  std::string::npos)
            << result.errors;
        EXPECT_NE(result.errors.find("try " + std::to_string(c.tries) + ":"), std::string::npos)
            << result.errors;
        EXPECT_EQ(result.errors.find("try " + std::to_string(c.tries + 1) + ":"), std::string::npos)
            << result.errors;
        // A row a try, each naming the file kept and why OUT was not made.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), c.tries + 1)
            << result.output;
        EXPECT_NE(result.output.find(",300001,false,true," + keptPath +
                                     ",no try fitted into 300000 bytes; the last is kept as '" +
                                     keptPath + "'\n"),
                  std::string::npos)
            << result.output;
        expectNothingLeftBut({kept});
    }
}

TEST_F(Encode, AnEncoderThatFailsIsStatusOneWithItsLastLinesAndLeavesNothing) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    standIn(
        "echo 'Unknown encoder' >&2\necho 'Conversion failed!' >&2\n"
        "[ \"$pass\" = 2 ] && exit 3\n: > \"$stats-0.log\"\n");
    const RedirectedResult result = run("300000B", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(1));
    EXPECT_EQ(result.errors,
              "bitrate: ffmpeg failed in pass 2 (exit status 3); its last lines:\n"
              "Unknown encoder\nConversion failed!\n");
    EXPECT_EQ(result.output, "");
    expectNothingLeftBut({});
}

TEST_F(Encode, WithoutFfmpegOnPathTheRunIsStatusOneNamingThePackage) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    makeClip(false);
    const RedirectedResult result =
        runRedirected(RedirectedOptions()
                          .withArguments(arguments("300000B", "o.mkv"))
                          .withEnvironment(withEntries(environment(), {"PATH=" + tools_})));
    EXPECT_EQ(result.status, exitedWith(1));
    EXPECT_EQ(result.errors, "bitrate: ffmpeg is not on PATH: install Debian's package ffmpeg\n");
    expectNothingLeftBut({});
}

TEST_F(Encode, AnExistingOutputIsLeftAloneUnlessOverwriteIsGiven) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    standIn("[ \"$out\" = /dev/null ] && exit 0\nprintf new > \"$out\"\n");
    writeFile(work_ + "/o.mkv", "old");
    RedirectedResult result = run("300000B", "o.mkv", true);
    EXPECT_EQ(result.status, exitedWith(1));
    EXPECT_EQ(result.errors, "bitrate: '" + work_ + "/o.mkv' exists; --overwrite replaces it\n");
    EXPECT_EQ(fileText(work_ + "/o.mkv"), "old");
    result = run("300000B --overwrite", "o.mkv", true);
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
    SKIP_WITHOUT_MEDIA_TOOLS();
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
        PtySession session(PtyOptions()
                               .withArguments(arguments("300000B", "o.mkv"))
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
    SKIP_WITHOUT_MEDIA_TOOLS();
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
            .withArguments(arguments("--codec=xvid 300000B", "o.avi"))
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
    SKIP_WITHOUT_MEDIA_TOOLS();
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
            .withArguments(arguments("300000B", "o.mkv"))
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
    SKIP_WITHOUT_MEDIA_TOOLS();
    standIn(
        "for t in 500000 1000000 1500000; do\n"
        "  printf 'out_time_us=%s\\nspeed=2.00x\\ntotal_size=%s\\nprogress=continue\\n' "
        "$t $((t / 10)) >&3\n"
        "  sleep ${PAUSE-0.15}\n"
        "done\n"
        "[ \"$out\" = /dev/null ] || head -c 200000 /dev/zero > \"$out\"\n"
        "printf 'out_time_us=2000000\\nspeed=2.00x\\ntotal_size=200000\\nprogress=end\\n' >&3\n");
    PtySession session(PtyOptions()
                           .withSize(10, 30)
                           .withArguments(arguments("300000B", "o.mkv"))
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
    const RedirectedResult quiet = run("300000B --overwrite", "o.mkv", true);
    EXPECT_EQ(quiet.status, exitedWith(0));
    EXPECT_EQ(quiet.errors, "");
    const RedirectedResult asked = run("300000B --overwrite --progress", "o.mkv", true);
    EXPECT_NE(asked.errors.find("\rpass 2 of 2: 100%, 2.00x, 0.2 MiB"), std::string::npos)
        << asked.errors;
    // And in a terminal, none with --no-progress.
    PtySession silent(PtyOptions()
                          .withArguments(arguments("300000B --overwrite --no-progress", "o.mkv"))
                          .withEnvironment(environment(true)));
    EXPECT_EQ(silent.waitForExit(), exitedWith(0));
    EXPECT_EQ(silent.output().find("pass "), std::string::npos) << silent.output();
}

}  // namespace
}  // namespace bitrate
