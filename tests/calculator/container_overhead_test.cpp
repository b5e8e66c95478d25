/*
 * Checks the estimate of the bytes a container adds around its streams, first on films made up
 * from numbers and then on real clips. The made-up films fix the accepted names, the container
 * that costs nothing and the step AVI takes past 1 GiB. For the clips, FFmpeg writes a short file,
 * the probe reads its facts, and the model computed from them is held against the file's size less
 * its packets. The clip tests need the media tools; the others need nothing outside the process.
 */
#include "calculator/container_overhead.h"

#include <gtest/gtest.h>
#include <vector>

#include "platform/media_file.h"
#include "support/media_clips.h"

namespace bitrate {
namespace {

TEST(ContainerOverhead, TheNamesOnTheCommandLineAndNoneAddingNothing) {
    EXPECT_EQ(containerNamed("avi"), Container::avi);
    EXPECT_EQ(containerNamed("mkv"), Container::matroska);
    EXPECT_EQ(containerNamed("webm"), Container::webm);
    EXPECT_EQ(containerNamed("mp4"), Container::mp4);
    EXPECT_EQ(containerNamed("none"), Container::none);
    // Names match exactly, in lower case, and the container's full name is not one of them.
    EXPECT_EQ(containerNamed("MKV"), std::nullopt);
    EXPECT_EQ(containerNamed("matroska"), std::nullopt);
    const ContainerAudioTrack aac{{128000, 1}};
    // 5400 seconds at 25 frames a second are 135000 frames. The track is passed as a pointer and a
    // count, so it has to outlive the film.
    const ContainerFilm film{{5400, 1}, 135000, {&aac, 1}, 700 << 20};
    EXPECT_EQ(containerOverheadBytes(Container::none, film), 0);
}

// A film past 1 GiB in AVI is written in OpenDML parts, whose index costs 8 bytes a chunk
// more: the model follows the file across that size.
TEST(ContainerOverhead, AnAviOverOneGibibyteAddsTheOpenDmlIndex) {
    const ContainerAudioTrack mp3{{128000, 1}, 48000, 1152};
    // The two films differ in file size alone, 1000 MiB against 1100, so the difference between
    // their overheads comes from crossing 1024 MiB.
    const ContainerFilm under{{3600, 1}, 90000, {&mp3, 1}, std::int64_t{1000} << 20};
    const ContainerFilm over{{3600, 1}, 90000, {&mp3, 1}, std::int64_t{1100} << 20};
    // One chunk for each frame and each MP3 frame: 3600 s x 48000 / 1152 = 150000 of audio, 240000
    // in all. The step must then lie between 1440000 and 1920000 bytes.
    const std::int64_t chunks = 90000 + 150000;
    const std::int64_t step = containerOverheadBytes(Container::avi, over) -
                              containerOverheadBytes(Container::avi, under);
    EXPECT_GT(step, chunks * 8 - chunks * 2);  // the ix## entries, less idx1's past 1 GiB
    EXPECT_LT(step, chunks * 8);
}

struct MuxedCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The extension also selects the model, so it has to be a name that containerNamed knows.
    const char* file;
    const char* codecs;
    int audioTracks;
};

// clang-format off
const MuxedCase muxedCases[] = {
    {"MatroskaVideoOnly",  "v.mkv",  "-c:v libx264 -preset veryfast", 0},
    {"MatroskaTwoTracks",  "a.mkv",  "-c:v libx264 -preset veryfast -c:a aac", 2},
    {"WebmOpus",           "a.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus", 1},
    {"Mp4VideoOnly",       "v.mp4",  "-c:v libx264 -preset veryfast", 0},
    {"Mp4ThreeTracks",     "a.mp4",  "-c:v libx264 -preset veryfast -c:a aac", 3},
    {"AviMp3",             "a.avi",  "-c:v mpeg4 -c:a libmp3lame", 1},
    {"AviVideoOnly",       "v.avi",  "-c:v mpeg4", 0},
};
// clang-format on

class MuxedClip : public testing::TestWithParam<MuxedCase> {};

// The model against what FFmpeg's muxer wrote: the file's size less its packets' sizes,
// within 10 %, or 0.05 % of the file where that is more.
TEST_P(MuxedClip, TheModelIsWithinATenthOfTheMeasuredOverhead) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    const MuxedCase& c = GetParam();
    ClipFolder folder;
    const std::string path = folder.make(
        c.file, generatedInputs(4, c.audioTracks, "160x120", "25") + " " + c.codecs + " -b:v 300k");
    ASSERT_FALSE(path.empty()) << folder.failure();
    const MediaFacts facts = probedFile(posixSystemCalls(), path);
    // The film below refers to this vector, so it has to be filled first and stay alive until the
    // model is computed.
    std::vector<ContainerAudioTrack> audio;
    for (const AudioStreamFacts& a : facts.audio)
        audio.push_back({a.bitsPerSecond, a.sampleRate, a.samplesPerFrame});
    const ContainerFilm film{facts.seconds, facts.video.frames, audio, facts.fileBytes};
    const std::string extension = path.substr(path.rfind('.') + 1);
    const std::int64_t model = containerOverheadBytes(*containerNamed(extension), film);
    // Summed over all streams, so that what is left of the file is the container's own share.
    std::int64_t packets = 0;
    for (const auto& [stream, counted] : packetsByFfprobe(path)) packets += counted.bytes;
    const double measured = static_cast<double>(facts.fileBytes - packets);
    // The second bound takes over when the overhead is under 0.5 % of the file. For a file of
    // 200000 bytes with 5000 of overhead the limits are 500 and 100, so 500 applies.
    EXPECT_NEAR(static_cast<double>(model), measured,
                std::max(0.10 * measured, 0.0005 * static_cast<double>(facts.fileBytes)))
        << "file " << facts.fileBytes << " bytes";
}

std::string muxedName(const testing::TestParamInfo<MuxedCase>& clip) { return clip.param.name; }

INSTANTIATE_TEST_SUITE_P(Containers, MuxedClip, testing::ValuesIn(muxedCases), muxedName);

}  // namespace
}  // namespace bitrate
