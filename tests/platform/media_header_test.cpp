// Our readers of MP4 and Matroska headers against the library they stand in for: on every
// clip they read, the facts are the library's to the last bit; a clip they leave to the
// library (rates only its packets give, a header cut off) goes to the library; and no
// damage to a header makes them crash, hang or answer where the library would not.
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/media_file.h"
#include "platform/media_header.h"
#include "platform/media_library.h"
#include "support/fake_system.h"
#include "support/media_clips.h"
#include "support/outside_tools.h"

namespace bitrate {
namespace {

std::string describe(const MediaFacts& f) {
    std::ostringstream out;
    out << f.format << " " << f.fileBytes << " bytes, " << f.seconds.numerator << "/"
        << f.seconds.denominator << " s, video " << f.video.width << "x" << f.video.height << " "
        << f.video.framesPerSecond.numerator << "/" << f.video.framesPerSecond.denominator
        << " fps " << f.video.frames << " frames";
    for (const AudioStreamFacts& a : f.audio) {
        out << "; " << a.codec << " " << a.sampleRate << " Hz " << a.samplesPerFrame << " a frame "
            << a.bitsPerSecond.numerator << "/" << a.bitsPerSecond.denominator << " b/s from "
            << static_cast<int>(a.source);
    }
    for (const std::string& w : f.warnings) out << "; " << w;
    return out.str();
}

// The facts without the library (or the error that asks for it), or the reason they are
// refused.
std::string withoutLibrary(const std::string& path) {
    try {
        return describe(probedFile(posixSystemCalls(), path, nullptr));
    } catch (const MediaFileError& error) {
        return "refused: " + error.problem;
    }
}

struct HeaderCase {
    const char* name;
    const char* file;
    const char* rate;  // the picture's frames a second
    int audioTracks;
    const char* arguments;  // after the generated inputs, before the output
    bool ours;              // our reader gives the facts; else the library does
};

// clang-format off
const HeaderCase headerCases[] = {
    // B-frames (an edit list and composition offsets), AAC's priming.
    {"Mp4H264BFramesAac", "a.mp4", "25", 1, "-c:v libx264 -preset veryfast -c:a aac -b:a 96k", true},
    {"Mp4TwoTracksAacAc3", "b.mp4", "25", 2, "-c:v libx264 -preset ultrafast -c:a aac -c:a:1 ac3", true},
    {"Mp4Mpeg4Mp3", "c.mp4", "30", 1, "-c:v mpeg4 -c:a libmp3lame", true},
    {"Mp4HevcNtscAac44k", "d.mp4", "24000/1001", 1, "-c:v libx265 -preset ultrafast -x265-params log-level=none -tag:v hvc1 -c:a aac", true},
    {"Mp4IndexFirstOpus", "e.mp4", "30000/1001", 1, "-c:v libx264 -preset ultrafast -c:a libopus -movflags +faststart", true},
    {"Mp4NoAudio", "f.mp4", "50", 0, "-c:v libx264 -preset ultrafast", true},
    {"MatroskaBpsTag", "a.mkv", "25", 1, "-c:v libx264 -preset ultrafast -c:a aac -metadata:s:a:0 BPS=96000", true},
    {"MatroskaLanguageTagsAndFrames", "b.mkv", "24000/1001", 2, "-c:v mpeg4 -c:a aac -c:a:1 ac3 -metadata:s:a:0 BPS-eng=128000 -metadata:s:a:1 BPS-ger=192000 -metadata:s:v:0 NUMBER_OF_FRAMES=48", true},
    {"MatroskaNtscMp3", "c.mkv", "30000/1001", 1, "-c:v libx264 -preset ultrafast -c:a libmp3lame -metadata:s:a:0 BPS=128000", true},
    {"WebmVp9Opus", "a.webm", "25", 1, "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus -metadata:s:a:0 BPS=64000", true},
    {"WebmVp8Vorbis", "b.webm", "15", 1, "-c:v libvpx -deadline realtime -cpu-used 8 -c:a libvorbis -metadata:s:a:0 BPS=80000", true},
    // Left to the library: rates no header gives, a second format.
    {"MatroskaMeasured", "d.mkv", "25", 1, "-c:v libx264 -preset ultrafast -c:a aac", false},
    {"MatroskaOneTrackMeasured", "e.mkv", "25", 2, "-c:v libx264 -preset ultrafast -c:a aac -metadata:s:a:1 BPS=12345", false},
    {"Avi", "a.avi", "25", 1, "-c:v mpeg4 -c:a libmp3lame", false},
};
// clang-format on

class HeaderClip : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderClip, GivesTheLibrarysFactsOrLeavesTheFileToIt) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    const HeaderCase& clip = GetParam();
    ClipFolder folder;
    const std::string path =
        folder.make(clip.file, generatedInputs(2, clip.audioTracks, "160x120", clip.rate, 44100) +
                                   " " + clip.arguments);
    ASSERT_FALSE(path.empty()) << folder.failure();
    const MediaLibrary* library = mediaLibrary();
    ASSERT_NE(library, nullptr);
    const std::string theLibrarys = describe(probedThroughLibrary(posixSystemCalls(), path));
    if (clip.ours) {
        EXPECT_EQ(withoutLibrary(path), theLibrarys);
    } else {
        EXPECT_NE(withoutLibrary(path).find("install the package"), std::string::npos);
    }
    EXPECT_EQ(describe(probedFile(posixSystemCalls(), path)), theLibrarys);
}

std::string headerName(const testing::TestParamInfo<HeaderCase>& clip) { return clip.param.name; }

INSTANTIATE_TEST_SUITE_P(Clips, HeaderClip, testing::ValuesIn(headerCases), headerName);

std::string fileBytes(const std::string& path) { return fileText(path); }

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What the library makes of a file: its facts, or its error.
std::string throughLibrary(const std::string& path) {
    try {
        return describe(probedThroughLibrary(posixSystemCalls(), path));
    } catch (const MediaFileError& error) {
        return "refused: " + error.problem;
    }
}

// Regression: an element of no bytes was read into the null buffer of an empty vector,
// which the fake file's copy (as any memcpy) may not be handed.
TEST(MediaHeader, AnElementOfNoBytesIsNotReadIntoANullBuffer) {
    FakeSystem fake;
    fake.files["empty.mkv"].contents = std::string("\x1A\x45\xDF\xA3\x80", 5);
    const SystemCalls sys = fake.calls();
    const int fd = sys.open("empty.mkv", O_RDONLY, 0);
    const FileBytes file{sys, fd, 5};
    EXPECT_FALSE(readMatroskaHeader(file).has_value());
    sys.close(fd);
}

// Clips whose headers are damaged byte by byte.
struct DamageCase {
    const char* name;
    const char* file;
    const char* arguments;
};

// clang-format off
const DamageCase damageCases[] = {
    {"Mp4IndexLast", "a.mp4", "-c:v libx264 -preset veryfast -c:a aac -c:a:1 ac3"},
    {"Mp4IndexFirst", "b.mp4", "-c:v libx264 -preset veryfast -c:a aac -c:a:1 libmp3lame -movflags +faststart"},
    {"Matroska", "c.mkv", "-c:v libx264 -preset ultrafast -c:a aac -c:a:1 ac3 -metadata:s:a:0 BPS-eng=96000 -metadata:s:a:1 BPS=1000 -metadata:s:v:0 NUMBER_OF_FRAMES=25"},
    {"Webm", "d.webm", "-c:v libvpx -deadline realtime -cpu-used 8 -c:a libopus -c:a:1 libvorbis -metadata:s:a:0 BPS=64000 -metadata:s:a:1 BPS=64000"},
};
// clang-format on

class DamagedHeader : public testing::TestWithParam<DamageCase> {};

// Every byte of the header changed in turn (one bit, the top bit, all bits, one bit in the
// middle, by turns): wherever our reader still answers, its answer is the library's for
// the damaged file, facts or refusal; the demuxer reads boxes and elements of kinds it
// knows wherever they lie, so that a changed type, size or ID must never be read otherwise.
TEST_P(DamagedHeader, IsReadAsTheLibraryReadsItOrLeftToIt) {
    SKIP_WITHOUT_MEDIA_TOOLS();
    const DamageCase& clip = GetParam();
    ClipFolder folder;
    const std::string path = folder.make(
        clip.file, generatedInputs(1, 2, "160x120", "25", 44100) + " " + clip.arguments);
    ASSERT_FALSE(path.empty()) << folder.failure();
    const std::string bytes = fileBytes(path);
    // The header: an MP4's moov, a Matroska file's elements before the first Cluster and the
    // Tags and Cues at its end.
    std::vector<std::size_t> at;
    if (std::string_view(clip.file).ends_with(".mp4")) {
        const std::size_t moov = bytes.rfind("moov") - 4;
        for (std::size_t i = moov; i < bytes.size() && i < moov + 6000; ++i) at.push_back(i);
    } else {
        const std::size_t cluster = bytes.find("\x1f\x43\xb6\x75");
        for (std::size_t i = 0; i < cluster; ++i) at.push_back(i);
        for (std::size_t i = bytes.size() - 700; i < bytes.size(); ++i) at.push_back(i);
    }
    constexpr unsigned char masks[] = {0x01, 0x80, 0xFF, 0x10, 0x40};
    const std::string damaged = folder.pathOf("damaged");
    int answered = 0, left = 0;
    for (std::size_t n = 0; n < at.size(); ++n) {
        std::string changed = bytes;
        changed[at[n]] = static_cast<char>(changed[at[n]] ^ masks[n % std::size(masks)]);
        writeBytes(damaged, changed);
        const std::string ours = withoutLibrary(damaged);
        if (ours.find("install the package") != std::string::npos) {
            ++left;
            continue;
        }
        ++answered;
        ASSERT_EQ(ours, throughLibrary(damaged)) << "byte " << at[n] << " changed";
    }
    EXPECT_GT(answered, 0);
    EXPECT_GT(left, 0);
}

std::string damageName(const testing::TestParamInfo<DamageCase>& clip) { return clip.param.name; }

INSTANTIATE_TEST_SUITE_P(Clips, DamagedHeader, testing::ValuesIn(damageCases), damageName);

}  // namespace
}  // namespace bitrate
