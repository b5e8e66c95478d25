// Films from their files through the real executable: the rate they share and its rows, a
// file's limit, the values given in place of the files', every file that is no film, a file
// cut short, and no media library loaded by a run that needs none.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/shell_quote.h"
#include "support/media_clips.h"
#include "support/outside_tools.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

RedirectedResult run(std::vector<std::string> arguments,
                     Environment environment = defaultEnvironment()) {
    return runRedirected(RedirectedOptions()
                             .withArguments(std::move(arguments))
                             .withEnvironment(std::move(environment))
                             .withInput("", InputFrom::nullDevice));
}

// The lines of a text.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The members of a JSON object of numbers, strings and booleans, in their order.
std::vector<std::pair<std::string, std::string>> membersOf(std::string object) {
    std::vector<std::pair<std::string, std::string>> members;
    object = object.substr(1, object.rfind('}') - 1);
    for (std::size_t at = 0; at < object.size();) {
        const std::size_t colon = object.find(':', at);
        std::size_t end = object.find(',', colon);
        if (object[colon + 1] == '"') end = object.find(',', object.find('"', colon + 2));
        members.emplace_back(object.substr(at + 1, colon - at - 2),
                             object.substr(colon + 1, end - colon - 1));
        at = end == std::string::npos ? object.size() : end + 1;
    }
    return members;
}

std::string keysOf(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string keys;
    for (const auto& [key, value] : members) keys += (keys.empty() ? "" : ",") + key;
    return keys;
}

std::string valueOf(const std::vector<std::pair<std::string, std::string>>& members,
                    const std::string& key) {
    for (const auto& [k, value] : members)
        if (k == key) return value;
    return "";
}

// The clips the tests share: a Matroska film with its audio rate in a BPS tag, an MP4 film,
// and a film twice as long, each made once with ffmpeg's generated sources.
class MediaAnswer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!mediaToolsInstalled()) return;
        folder_ = new ClipFolder;
        mkv_ = folder_->make("one.mkv", generatedInputs(6, 1, "320x240", "25", 48000) +
                                            " -c:v libx264 -preset ultrafast -c:a aac -b:a 128k"
                                            " -metadata:s:a:0 BPS=128000");
        mp4_ = folder_->make("two.mp4", generatedInputs(3, 1, "320x240", "24000/1001", 44100) +
                                            " -c:v libx264 -preset ultrafast -c:a aac -b:a 96k");
        long_ = folder_->make("long.mkv", generatedInputs(12, 1, "320x240", "25", 48000) +
                                              " -c:v libx264 -preset ultrafast -c:a aac"
                                              " -metadata:s:a:0 BPS=128000");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        SKIP_WITHOUT_MEDIA_TOOLS();
        ASSERT_FALSE(mkv_.empty() || mp4_.empty() || long_.empty()) << folder_->failure();
    }
    static ClipFolder* folder_;
    static std::string mkv_, mp4_, long_;
};

ClipFolder* MediaAnswer::folder_ = nullptr;
std::string MediaAnswer::mkv_, MediaAnswer::mp4_, MediaAnswer::long_;

// The films share the size at one rate, which is the largest: at it every file fits beside
// the others (as the reverse question, asked at that rate, says in whole bytes), at a
// kilobit more they do not. Text gives the rate; CSV and JSON a row a film, with the keys of
// the row in their order and the facts ffprobe reads.
TEST_F(MediaAnswer, FilmsShareTheLargestRateThatFitsAndEachFormatGivesIt) {
    for (const std::vector<std::string>& extras : {std::vector<std::string>{},
                                                   {"--si"},
                                                   {"--container=mkv"},
                                                   {"--overhead=3%", "--reserve=50kB"}}) {
        std::string described;
        for (const std::string& e : extras) described += e + " ";
        SCOPED_TRACE(described);
        std::vector<std::string> arguments = extras;
        for (const std::string& file : {mkv_, mp4_})
            arguments.insert(arguments.end(), {"-i", file});
        std::vector<std::string> text = arguments, json = arguments, csv = arguments;
        text.push_back("2MB");
        const RedirectedResult rate = run(text);
        ASSERT_EQ(rate.status, exitedWith(0)) << rate.errors;
        ASSERT_EQ(linesOf(rate.output).size(), 1u) << rate.output;
        const std::string kbps = linesOf(rate.output)[0];
        for (const auto& [at, fits] : std::vector<std::pair<long, bool>>{
                 {std::stol(kbps), true}, {std::stol(kbps) + 1, false}}) {
            std::vector<std::string> reverse = arguments;
            reverse.insert(reverse.end(), {"--video=" + std::to_string(at), "--size-unit=B"});
            const RedirectedResult bytes = run(reverse);
            ASSERT_EQ(bytes.status, exitedWith(0)) << bytes.errors;
            EXPECT_EQ(std::stoll(bytes.output) <= 2000000, fits) << at << " kbps: " << bytes.output;
        }
        json.insert(json.end(), {"--format=json", "2MB"});
        const RedirectedResult objects = run(json);
        ASSERT_EQ(objects.status, exitedWith(0)) << objects.errors;
        const std::vector<std::string> rows = linesOf(objects.output);
        ASSERT_EQ(rows.size(), 2u) << objects.output;
        long long shares = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto members = membersOf(rows[i]);
            EXPECT_EQ(keysOf(members),
                      "name,time_seconds,audio_kbps,audio_bits_per_second,width,height,fps,frames,"
                      "bits_per_pixel,video_kbps,video_bits_per_second,size_bytes,capped");
            const std::string file = i == 0 ? mkv_ : mp4_;
            EXPECT_EQ(valueOf(members, "name"), "\"" + file + "\"");
            EXPECT_EQ(valueOf(members, "video_kbps"), kbps);
            EXPECT_EQ(valueOf(members, "capped"), "false");
            EXPECT_EQ(valueOf(members, "width"), "320");
            std::map<std::string, std::string> probed = probedByFfprobe(file);
            EXPECT_NEAR(std::stod(valueOf(members, "time_seconds")),
                        std::stod(probed["format.duration"]), 1e-6);
            const std::string bps = probed.count("streams.stream.1.tags.BPS") != 0
                                        ? probed["streams.stream.1.tags.BPS"]
                                        : probed["streams.stream.1.bit_rate"];
            EXPECT_EQ(valueOf(members, "audio_bits_per_second"), bps);
            shares += std::stoll(valueOf(members, "size_bytes"));
        }
        EXPECT_LE(shares, 2000000);
        csv.insert(csv.end(), {"--format=csv", "2MB"});
        const RedirectedResult table = run(csv);
        ASSERT_EQ(table.status, exitedWith(0)) << table.errors;
        EXPECT_EQ(linesOf(table.output).at(0),
                  "name,time_seconds,audio_kbps,audio_bits_per_second,width,height,fps,frames,"
                  "bits_per_pixel,video_kbps,video_bits_per_second,size_bytes,capped,error");
        EXPECT_EQ(linesOf(table.output).size(), 3u);
    }
}

// --max-file: the long film would pass the limit at the shared rate; it fills the limit to
// the kilobit, and the short one takes the rest. Text gives a rate a film.
TEST_F(MediaAnswer, AFileLimitHoldsBackTheFilmThatWouldPassIt) {
    const RedirectedResult shared = run({"-i", long_, "-i", mkv_, "1MB"});
    ASSERT_EQ(shared.status, exitedWith(0)) << shared.errors;
    const RedirectedResult limited =
        run({"-i", long_, "-i", mkv_, "--max-file=600000B", "--format=json", "1MB"});
    ASSERT_EQ(limited.status, exitedWith(0)) << limited.errors;
    const auto first = membersOf(linesOf(limited.output).at(0));
    const auto second = membersOf(linesOf(limited.output).at(1));
    EXPECT_EQ(valueOf(first, "capped"), "true");
    EXPECT_EQ(valueOf(second, "capped"), "false");
    EXPECT_LE(std::stoll(valueOf(first, "size_bytes")), 600000);
    EXPECT_LT(std::stol(valueOf(first, "video_kbps")), std::stol(shared.output));
    EXPECT_GT(std::stol(valueOf(second, "video_kbps")), std::stol(shared.output));
    const RedirectedResult over =
        run({"-i", long_, "--video=" + std::to_string(std::stol(valueOf(first, "video_kbps")) + 1),
             "--size-unit=B"});
    EXPECT_GT(std::stoll(over.output), 600000);
    const RedirectedResult text = run({"-i", long_, "-i", mkv_, "--max-file=600000B", "1MB"});
    EXPECT_EQ(text.output,
              valueOf(first, "video_kbps") + "\n" + valueOf(second, "video_kbps") + "\n");
    // A limit of nothing is no limit: refused as a value.
    const RedirectedResult zero = run({"-i", mkv_, "--max-file=0", "1MB"});
    EXPECT_EQ(zero.status, exitedWith(2));
    EXPECT_EQ(zero.errors.substr(0, zero.errors.find('\n')),
              "bitrate: invalid file limit '0' (zero)");
    // A limit that not even a film's audio fits names that film.
    const RedirectedResult tooSmall = run({"-i", mkv_, "-i", long_, "--max-file=100kB", "1MB"});
    EXPECT_EQ(tooSmall.status, exitedWith(1));
    EXPECT_EQ(tooSmall.errors.rfind("bitrate: " + quotedValue(long_) +
                                        ": no room for its video within --max-file: its audio "
                                        "needs ",
                                    0),
              0u)
        << tooSmall.errors;
}

// -a, -t, --frame and --fps beside -i replace every file's: the audio in kilobits of the
// answer's unit, the frames from the time and the rate.
TEST_F(MediaAnswer, TheValuesGivenReplaceThoseOfEveryFile) {
    const RedirectedResult replaced = run({"-i", mkv_, "-a", "64,32", "-t", "1:00", "--fps=30",
                                           "--frame=640x480", "--format=json", "--si", "700"});
    ASSERT_EQ(replaced.status, exitedWith(0)) << replaced.errors;
    const auto members = membersOf(linesOf(replaced.output).at(0));
    EXPECT_EQ(valueOf(members, "time_seconds"), "60");
    EXPECT_EQ(valueOf(members, "audio_kbps"), "96");
    EXPECT_EQ(valueOf(members, "audio_bits_per_second"), "96000");
    EXPECT_EQ(valueOf(members, "fps"), "30");
    EXPECT_EQ(valueOf(members, "frames"), "1800");
    EXPECT_EQ(valueOf(members, "width"), "640");
    // 700 MB over 60 s with 96 kbps of audio: (8 x 700000000 - 96000 x 60) / (1000 x 60).
    EXPECT_EQ(valueOf(members, "video_kbps"), "93237");
}

// Every file that cannot be a film ends the run with status 1 and a message that names it
// and says what is missing, at once whatever the file.
TEST_F(MediaAnswer, EachFileThatIsNoFilmEndsTheRunNamingItWithinTwoSeconds) {
    const std::string text = folder_->pathOf("notes.txt");
    std::ofstream(text) << std::string(200000, 'x') << "\n";
    const std::string fifo = folder_->pathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string whole = fileText(mp4_);
    const std::string cut = folder_->pathOf("cut.mp4");
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const std::string live = folder_->makeLiveCapture("live.mkv");
    ASSERT_FALSE(live.empty()) << folder_->failure();
    const std::string sound = folder_->make("sound.m4a", "-f lavfi -i sine=duration=1 -c:a aac");
    const std::string locked = folder_->pathOf("locked.mkv");
    std::ofstream(locked) << fileText(mkv_);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // clang-format off
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {folder_->pathOf("missing.mkv"), "No such file or directory"},
        {folder_->path(),                "Is a directory"},
        {fifo,                           "not a regular file"},
        {"/dev/zero",                    "not a regular file"},
        {text,                           "is a text file, not a media file"},
        {cut,                            "has no index (moov box): the file is cut short"},
        {live,                           "declares no running time (a live capture, or a stream never finished)"},
        {sound,                          "has no video stream"},
        {locked,                         "Permission denied"},
    };
    // clang-format on
    for (const auto& c : cases) {
        if (c.path == locked && geteuid() == 0) continue;  // root reads it all the same
        const auto start = std::chrono::steady_clock::now();
        const RedirectedResult result = run({"-i", mkv_, "-i", c.path, "700"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
        EXPECT_EQ(result.status, exitedWith(1)) << c.path;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "bitrate: " + quotedValue(c.path) + ": " + c.problem + "\n");
    }
}

// A Matroska file cut short is answered with its header's duration, and says so.
TEST_F(MediaAnswer, AFileCutShortIsAnsweredWithAWarningThatNamesIt) {
    const std::string whole = fileText(mkv_);
    const std::string cut = folder_->pathOf("cut.mkv");
    const std::size_t kept = whole.size() * 7 / 10;
    std::ofstream(cut, std::ios::binary) << whole.substr(0, kept);
    const RedirectedResult result = run({"-i", cut, "700"});
    EXPECT_EQ(result.status, exitedWith(0));
    EXPECT_EQ(run({"-i", mkv_, "700"}).output, result.output);
    EXPECT_EQ(result.errors, "bitrate: " + quotedValue(cut) +
                                 ": is cut short: its header declares " +
                                 std::to_string(whole.size()) + " bytes, the file holds " +
                                 std::to_string(kept) + "\n");
}

// A film given by its values in a container: the container's bytes come off the video, and
// the rate is still the largest that fits, in one answer and in every row of a batch.
TEST(MediaAnswerOfValues, AContainersBytesComeOffTheVideoAndTheRateStillFits) {
    for (const char* container : {"avi", "mkv", "webm", "mp4"}) {
        SCOPED_TRACE(container);
        const std::vector<std::string> film = {"--container=" + std::string(container),
                                               "--fps=24000/1001", "1:30:00", "128"};
        std::vector<std::string> answer = film;
        answer.push_back("700");
        const RedirectedResult rate = run(answer);
        ASSERT_EQ(rate.status, exitedWith(0)) << rate.errors;
        const long kbps = std::stol(rate.output);
        EXPECT_LT(kbps, 933);  // the dialogue's answer, which counts no container
        EXPECT_GT(kbps, 900);
        for (const auto& [at, fits] :
             std::vector<std::pair<long, bool>>{{kbps, true}, {kbps + 1, false}}) {
            std::vector<std::string> reverse = film;
            reverse.insert(reverse.begin(), {"--video=" + std::to_string(at), "--size-unit=B"});
            const RedirectedResult bytes = run(reverse);
            ASSERT_EQ(bytes.status, exitedWith(0)) << bytes.errors;
            EXPECT_EQ(std::stoll(bytes.output) <= 734003200, fits) << at << " kbps";
        }
        const RedirectedResult batch =
            runRedirected(RedirectedOptions()
                              .withArguments({"--batch", "--container=" + std::string(container),
                                              "--fps=24000/1001", "--format=text"})
                              .withInput("1:30:00,128,700\n"));
        EXPECT_EQ(batch.output, rate.output);
    }
    // No room: the message says in whole bytes what the film needs without its video.
    const RedirectedResult full = run({"--container=mkv", "--fps=25", "1:00:00", "20000", "100"});
    EXPECT_EQ(full.status, exitedWith(1));
    EXPECT_EQ(full.errors,
              "bitrate: no room for the video: its audio and container need 9217931942 of the "
              "104857600 bytes there are\n");
}

// The media library is loaded for every file given with -i, and never without one: not for
// an answer from the values, nor for a container's bytes counted from them.
TEST_F(MediaAnswer, TheMediaLibraryIsLoadedForTheFilesAlone) {
    const Environment traced = withEntries(defaultEnvironment(), {"LD_DEBUG=files"});
    const struct {
        std::vector<std::string> arguments;
        bool loads;
    } cases[] = {
        {{"1:30:00", "128", "700"}, false},
        {{"--container=mp4", "--fps=25", "1:30:00", "128", "700"}, false},
        {{"-i", mkv_, "-i", mp4_, "700"}, true},
    };
    for (const auto& c : cases) {
        const RedirectedResult result = run(c.arguments, traced);
        EXPECT_EQ(result.status, exitedWith(0)) << c.arguments.back();
        EXPECT_EQ(result.errors.find("libavformat") != std::string::npos, c.loads)
            << c.arguments.front();
    }
}

}  // namespace
}  // namespace bitrate
