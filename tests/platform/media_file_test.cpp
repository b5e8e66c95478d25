#include "platform/media_file.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/media_library.h"
#include "support/fake_system.h"
#include "support/media_clips.h"
#include "support/outside_tools.h"

namespace bitrate {
namespace {

using namespace std::string_literals;

double asDouble(const Rational& r) {
    return static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
}

std::string bytesOf(const std::string& path) { return fileText(path); }

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

MediaFileError probeError(const std::string& path, const SystemCalls& sys = posixSystemCalls()) {
    try {
        probedFile(sys, path);
    } catch (const MediaFileError& error) {
        return error;
    }
    ADD_FAILURE() << path << " was probed without an error";
    return {};
}

// The clips the probe is checked on against ffprobe, each made by the test with ffmpeg.
struct ClipCase {
    const char* name;
    const char* file;
    const char* arguments;  // after the generated inputs, before the output
    int audioTracks;
};

// clang-format off
const ClipCase clipCases[] = {
    {"Mp4H264Aac",       "a.mp4",  "-c:v libx264 -preset ultrafast -c:a aac -b:a 96k", 1},
    {"Mp4NoAudio",       "v.mp4",  "-c:v libx264 -preset ultrafast", 0},
    {"MatroskaMeasured", "a.mkv",  "-c:v libx264 -preset ultrafast -c:a aac -b:a 96k", 1},
    {"MatroskaBpsTags",  "t.mkv",  "-c:v libx264 -preset ultrafast -c:a aac -c:a:1 ac3 "
                                   "-metadata:s:a:0 BPS=96000 -metadata:s:a:1 BPS-eng=192000", 2},
    {"MatroskaThreeTracks", "3.mkv", "-c:v mpeg4 -c:a libmp3lame -c:a:1 libopus -c:a:2 ac3", 3},
    {"WebmVp9Opus",      "a.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus", 1},
    {"AviMpeg4Mp3",      "a.avi",  "-c:v mpeg4 -c:a libmp3lame -b:a 128k", 1},
    {"AviMeasured",      "m.avi",  "-c:v mpeg4 -c:a libmp3lame -c:a:1 ac3", 2},
    {"MpegTsMpeg2Mp2",   "a.ts",   "-c:v mpeg2video -c:a mp2", 1},
};
// clang-format on

class ProbedClip : public testing::TestWithParam<ClipCase> {};

// Every fact of the probe is what ffprobe says of the same file, or what its packets add up to
// where the file gives no rate.
TEST_P(ProbedClip, HasTheFactsFfprobeReads) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    const ClipCase& clip = GetParam();
    ClipFolder folder;
    const std::string path =
        folder.make(clip.file, generatedInputs(2, clip.audioTracks, "160x120", "25", 44100) + " " +
                                   clip.arguments);
    ASSERT_FALSE(path.empty()) << folder.failure();
    const MediaFacts facts = probedFile(posixSystemCalls(), path);
    std::map<std::string, std::string> p = probedByFfprobe(path);
    const std::map<int, ProbedPackets> packets = packetsByFfprobe(path);

    EXPECT_EQ(facts.format, p["format.format_name"]);
    EXPECT_EQ(std::to_string(facts.fileBytes), p["format.size"]);
    EXPECT_NEAR(asDouble(facts.seconds), std::stod(p["format.duration"]), 0.5e-6);
    EXPECT_TRUE(facts.warnings.empty());
    ASSERT_EQ(facts.audio.size(), static_cast<std::size_t>(clip.audioTracks));
    int audio = 0;
    for (int stream = 0; p.count("streams.stream." + std::to_string(stream) + ".codec_type") != 0;
         ++stream) {
        const std::string key = "streams.stream." + std::to_string(stream) + ".";
        if (p[key + "codec_type"] == "video") {
            EXPECT_EQ(facts.video.width, std::stoi(p[key + "width"]));
            EXPECT_EQ(facts.video.height, std::stoi(p[key + "height"]));
            EXPECT_EQ(std::to_string(facts.video.framesPerSecond.numerator) + "/" +
                          std::to_string(facts.video.framesPerSecond.denominator),
                      p[key + "avg_frame_rate"]);
            // The container's count where it has one, else no more than a frame from the
            // packets there are.
            if (p[key + "nb_frames"] != "N/A") {
                EXPECT_EQ(std::to_string(facts.video.frames), p[key + "nb_frames"]);
            }
            EXPECT_NEAR(static_cast<double>(facts.video.frames),
                        static_cast<double>(packets.at(stream).packets), 1.0);
            continue;
        }
        const AudioStreamFacts& a = facts.audio[static_cast<std::size_t>(audio++)];
        SCOPED_TRACE(key + a.codec);
        EXPECT_EQ(a.codec, p[key + "codec_name"]);
        EXPECT_EQ(std::to_string(a.sampleRate), p[key + "sample_rate"]);
        const double rate = asDouble(a.bitsPerSecond);
        switch (a.source) {
            case BitRateSource::container:
                EXPECT_EQ(std::to_string(a.bitsPerSecond.numerator), p[key + "bit_rate"]);
                EXPECT_EQ(a.bitsPerSecond.denominator, 1);
                break;
            case BitRateSource::statisticsTag:
                EXPECT_EQ(std::to_string(a.bitsPerSecond.numerator), p.count(key + "tags.BPS")
                                                                         ? p[key + "tags.BPS"]
                                                                         : p[key + "tags.BPS_eng"]);
                break;
            case BitRateSource::packets: {
                const ProbedPackets& counted = packets.at(stream);
                EXPECT_NEAR(rate, static_cast<double>(counted.bytes) * 8 / counted.seconds,
                            rate * 1e-3);
                break;
            }
        }
    }
}

std::string clipName(const testing::TestParamInfo<ClipCase>& clip) { return clip.param.name; }

INSTANTIATE_TEST_SUITE_P(Clips, ProbedClip, testing::ValuesIn(clipCases), clipName);

// A rate the library finds only by decoding a few packets is an estimate: it is measured.
TEST(MediaFile, RatesThatNoHeaderGivesAreMeasuredAndTagsAreTakenAsWritten) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    ClipFolder folder;
    const std::string ts =
        folder.make("a.ts", generatedInputs(2, 1) + " -c:v libx264 -preset ultrafast -c:a aac");
    const std::string mkv = folder.make(
        "a.mkv", generatedInputs(2, 2) +
                     " -c:v libx264 -preset ultrafast -c:a aac -metadata:s:a:1 BPS=12345");
    ASSERT_FALSE(ts.empty() || mkv.empty()) << folder.failure();
    EXPECT_EQ(probedFile(posixSystemCalls(), ts).audio.at(0).source, BitRateSource::packets);
    const MediaFacts facts = probedFile(posixSystemCalls(), mkv);
    EXPECT_EQ(facts.audio.at(0).source, BitRateSource::packets);
    EXPECT_EQ(facts.audio.at(1).source, BitRateSource::statisticsTag);
    EXPECT_EQ(facts.audio.at(1).bitsPerSecond, (Rational{12345, 1}));
    EXPECT_EQ(facts.audio.at(0).samplesPerFrame, 1024);
}

// Cover art is a video stream of one picture: the frame is the film's, whatever comes first.
TEST(MediaFile, TheFrameIsTheFirstVideoStreamThatIsNoCoverArt) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    ClipFolder folder;
    const std::string cover =
        folder.make("cover.png", "-f lavfi -i color=red:size=64x48 -frames:v 1");
    ASSERT_FALSE(cover.empty()) << folder.failure();
    const std::string mp4 =
        folder.make("c.mp4", "-i " + shellQuoted(cover) + " " + generatedInputs(2, 1) +
                                 " -map 0 -c:v:0 png -disposition:v:0 attached_pic -c:v:1 libx264 "
                                 "-preset ultrafast -c:a aac");
    ASSERT_FALSE(mp4.empty()) << folder.failure();
    const MediaFacts facts = probedFile(posixSystemCalls(), mp4);
    EXPECT_EQ(facts.video.width, 160);
    EXPECT_EQ(facts.video.height, 120);
    EXPECT_EQ(facts.video.framesPerSecond, (Rational{25, 1}));
}

// Every failure says what is missing, and comes at once whatever the file is. (A file that
// cannot be opened, or is no regular file, meets the rule for every file the command line
// names first.)
TEST(MediaFile, FilesThatAreNoFilmAreRefusedSayingWhyWithinTwoSeconds) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    ClipFolder folder;
    const std::string text = folder.pathOf("notes.txt");
    writeBytes(text, std::string(200000, 'x') + "\n");
    writeBytes(text + ".bin", std::string(200000, 'x') + "\n");
    // An MP4 whose index, written at its end, is cut off.
    const std::string whole = folder.make(
        "whole.mp4", generatedInputs(2, 1) + " -c:v libx264 -preset ultrafast -c:a aac");
    ASSERT_FALSE(whole.empty()) << folder.failure();
    const std::string cut = folder.pathOf("cut.mp4");
    writeBytes(cut, bytesOf(whole).substr(0, bytesOf(whole).size() / 2));
    const std::string live = folder.makeLiveCapture("live.mkv");
    ASSERT_FALSE(live.empty()) << folder.failure();
    const std::string audioOnly = folder.make("sound.m4a", "-f lavfi -i sine=duration=1 -c:a aac");
    ASSERT_FALSE(audioOnly.empty()) << folder.failure();

    // clang-format off
    const struct {
        std::string path;
        const char* problem;
    } cases[] = {
        {text,                         "is a text file, not a media file"},
        {text + ".bin",                "is not a media file FFmpeg can read (Invalid data found"},
        {cut,                          "has no index (moov box): the file is cut short"},
        {live,                         "declares no running time"},
        {audioOnly,                    "has no video stream"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const MediaFileError error = probeError(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
        EXPECT_NE(error.problem.find(c.problem), std::string::npos)
            << c.path << ": " << error.problem;
    }
}

TEST(MediaFile, WithoutTheLibraryTheErrorNamesThePackageToInstall) {
    MediaLibrary missing;
    EXPECT_FALSE(
        openMediaLibrary("/nonexistent/libavformat.so.59", "libavformat.so.0.missing", missing));
    EXPECT_EQ(missing.openInput, nullptr);
    FakeSystem fake;
    fake.files["film.mkv"].contents = "any bytes";
    try {
        probedFile(fake.calls(), "film.mkv", nullptr);
        ADD_FAILURE() << "probed without the library";
    } catch (const MediaFileError& error) {
        EXPECT_NE(error.problem.find("install the package libavformat"), std::string::npos)
            << error.problem;
        EXPECT_NE(error.problem.find(mediaLibraryPackage()), std::string::npos);
    }
    EXPECT_FALSE(fake.isOpen(10)) << "the file is closed again";
}

// Whether anything opens a FIFO for reading while `body` runs: a writer's non-blocking open
// succeeds only while a reader has it open (and lets a reader that waits go on).
template <typename Body>
bool fifoOpenedDuring(const std::string& fifo, Body body) {
    std::atomic<bool> done{false}, opened{false};
    std::thread watcher([&] {
        while (!done) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    body();
    done = true;
    watcher.join();
    return opened;
}

// A listening socket on the loopback address; whether anyone connected to it.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int port = 0;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    bool connected() const {
        const int accepted = ::accept(fd, nullptr, nullptr);
        if (accepted >= 0) ::close(accepted);
        return accepted >= 0;
    }
};

std::uint32_t bigEndian32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<unsigned char>(b[at + 3]);
}

void putBigEndian32(std::string& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// The MP4 `mp4` with its first track's data held in another file: its data reference box
// (moov/trak/mdia/minf/dinf/dref) replaced by an alias naming `target`. The index comes
// after the media data, so no offset moves.
std::string withExternalDataReference(std::string mp4, const std::string& target) {
    std::string alias(162, '\0');
    alias.replace(4, 4, "alis");
    putBigEndian32(alias, 8, 0);  // version and flags: the data is elsewhere
    alias[18] = 0;                // no volume name
    const std::string name = target.substr(target.rfind('/') + 1);
    alias[58] = static_cast<char>(name.size());
    alias.replace(59, name.size(), name);
    alias[138] = 0, alias[139] = 1, alias[140] = 0, alias[141] = 1;  // one level up, one down
    std::string path = target;
    if (path.size() % 2 != 0) path += '\0';
    alias += std::string{0, 18} + static_cast<char>(target.size() >> 8) +
             static_cast<char>(target.size());
    alias += path + "\xff\xff\0\0"s;
    putBigEndian32(alias, 0, static_cast<std::uint32_t>(alias.size()));
    std::string dref = "0000dref"s + std::string(4, '\0') + std::string{0, 0, 0, 1} + alias;
    putBigEndian32(dref, 0, static_cast<std::uint32_t>(dref.size()));

    std::vector<std::size_t> parents;  // the boxes on the way down, by their offsets
    std::size_t at = 0, end = mp4.size();
    for (const char* type : {"moov", "trak", "mdia", "minf", "dinf", "dref"}) {
        while (at + 8 <= end && mp4.compare(at + 4, 4, type) != 0) at += bigEndian32(mp4, at);
        if (at + 8 > end) return "";
        parents.push_back(at);
        end = at + bigEndian32(mp4, at);
        at += 8;
    }
    const std::size_t old = bigEndian32(mp4, parents.back());
    const std::int64_t grown =
        static_cast<std::int64_t>(dref.size()) - static_cast<std::int64_t>(old);
    mp4.replace(parents.back(), old, dref);
    parents.pop_back();
    for (const std::size_t box : parents)
        putBigEndian32(mp4, box, static_cast<std::uint32_t>(bigEndian32(mp4, box) + grown));
    return mp4;
}

// A playlist, a concatenation list and an MP4 whose data is elsewhere each name a FIFO and a
// URL: neither is ever opened, and the probe ends.
TEST(MediaFile, NothingThatAFileNamesIsEverOpened) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    ClipFolder folder;
    Listener listener;
    ASSERT_NE(listener.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/film";
    const std::string fifo = folder.pathOf("elsewhere.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string mp4 =
        folder.make("a.mp4", generatedInputs(1, 0) + " -c:v libx264 -preset ultrafast");
    ASSERT_FALSE(mp4.empty()) << folder.failure();

    const std::string playlist = folder.pathOf("list.m3u8");
    writeBytes(playlist,
               "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nelsewhere.mkv\n"
               "#EXTINF:10.0,\n" +
                   url + ".ts\n#EXT-X-ENDLIST\n");
    const std::string list = folder.pathOf("list.ffconcat");
    writeBytes(list, "ffconcat version 1.0\nfile elsewhere.mkv\nfile " + url + "\n");
    const std::string referring = folder.pathOf("referring.mp4");
    const std::string withReference = withExternalDataReference(bytesOf(mp4), fifo);
    ASSERT_FALSE(withReference.empty());
    writeBytes(referring, withReference);

    for (const std::string& path : {playlist, list, referring}) {
        bool refused = false;
        const bool opened = fifoOpenedDuring(fifo, [&] {
            try {
                probedFile(posixSystemCalls(), path);
            } catch (const MediaFileError& error) {
                refused = true;
                if (path != referring) {
                    EXPECT_NE(error.problem.find("never opened"), std::string::npos)
                        << error.problem;
                }
            }
        });
        EXPECT_FALSE(opened) << path << " had the file it names opened";
        EXPECT_FALSE(listener.connected()) << path << " had the URL it names opened";
        if (path != referring) {
            EXPECT_TRUE(refused) << path;
        }
    }
}

// A Matroska or AVI file cut short opens with its header's duration, and says it is cut.
TEST(MediaFile, AHeaderThatDeclaresMoreThanTheFileHoldsIsAWarning) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    ClipFolder folder;
    for (const char* name : {"a.mkv", "a.avi"}) {
        const std::string whole =
            folder.make(name, generatedInputs(2, 1) + " -c:v mpeg4 -c:a libmp3lame");
        ASSERT_FALSE(whole.empty()) << folder.failure();
        const MediaFacts full = probedFile(posixSystemCalls(), whole);
        EXPECT_TRUE(full.warnings.empty());
        const std::string cut = folder.pathOf(std::string("cut-") + name);
        const std::string bytes = bytesOf(whole);
        writeBytes(cut, bytes.substr(0, bytes.size() * 7 / 10));
        const MediaFacts facts = probedFile(posixSystemCalls(), cut);
        // Matroska's duration is its header's; an AVI whose index is cut off has the
        // duration of the chunks the library finds.
        if (std::string(name) == "a.mkv") {
            EXPECT_EQ(facts.seconds, full.seconds);
        }
        ASSERT_EQ(facts.warnings.size(), 1u) << name;
        EXPECT_NE(facts.warnings[0].find("is cut short: its header declares " +
                                         std::to_string(bytes.size()) + " bytes, the file holds " +
                                         std::to_string(bytes.size() * 7 / 10)),
                  std::string::npos)
            << facts.warnings[0];
    }
    // An OpenDML file's second part (RIFF AVIX) that runs past the end.
    const std::string avi = folder.pathOf("a.avi");
    const std::string parts = folder.pathOf("parts.avi");
    writeBytes(parts, bytesOf(avi) +
                          "RIFF\x00\x00\x10\x00"
                          "AVIXLIST"s);
    const MediaFacts facts = probedFile(posixSystemCalls(), parts);
    EXPECT_EQ(facts.warnings.size(), 1u);
}

// The library reads through the descriptor the probe opened, by the seam, and never writes:
// the same facts from the file in the fake system, which is left as it was.
TEST(MediaFile, TheFileIsReadThroughItsDescriptorAloneAndNeverWritten) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    ClipFolder folder;
    const std::string mkv =
        folder.make("a.mkv", generatedInputs(2, 1) + " -c:v libx264 -preset ultrafast -c:a aac");
    ASSERT_FALSE(mkv.empty()) << folder.failure();
    FakeSystem fake;
    const std::string bytes = bytesOf(mkv);
    fake.files["film.mkv"].contents = bytes;
    static std::vector<int> openFlags;
    openFlags.clear();
    SystemCalls sys = fake.calls();
    sys.table.open = [](void* self, const char* path, int flags, mode_t mode) {
        openFlags.push_back(flags);
        return static_cast<FakeSystem*>(self)->open(path, flags, mode);
    };
    const MediaFacts throughFake = probedFile(sys, "film.mkv");
    const MediaFacts direct = probedFile(posixSystemCalls(), mkv);
    EXPECT_EQ(throughFake.seconds, direct.seconds);
    EXPECT_EQ(throughFake.audio.at(0).bitsPerSecond, direct.audio.at(0).bitsPerSecond);
    EXPECT_EQ(throughFake.video.frames, direct.video.frames);
    ASSERT_EQ(openFlags.size(), 1u);
    EXPECT_EQ(openFlags[0] & (O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND), O_RDONLY);
    EXPECT_EQ(fake.files["film.mkv"].contents, bytes);
}

}  // namespace
}  // namespace bitrate
