// The plan of an encode: which containers hold which codecs and audio, the rate the frame
// must get, and the two passes' command lines word for word.
#include "calculator/encode_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bitrate {
namespace {

// An audio stream as the probe gives it: its codec and its rate.
AudioStreamFacts stream(std::string_view codec, std::int64_t bitsPerSecond) {
    AudioStreamFacts facts;
    facts.codec = codec;
    // The rate is a fraction, here a whole number over 1.
    facts.bitsPerSecond = {bitsPerSecond, 1};
    return facts;
}

// The clip most tests start from: 76,800 pixels at 25 frames a second, with one AAC stream. The
// rate limits checked below are worked out from these numbers, so a change here moves them.
EncodeFacts smallClip() {
    EncodeFacts facts;
    facts.durationSeconds = 10;
    facts.width = 320;
    facts.height = 240;
    facts.framesPerSecond = 25;
    facts.audio = {stream("aac", 128000)};
    return facts;
}

// A request that smallClip passes when container and codec fit: one audio rate for its one stream,
// and a video rate well above every limit tested below. Each test then changes only what it is
// about.
EncodeRequest requestFor(std::string_view output, VideoCodec codec = VideoCodec::x264) {
    EncodeRequest request;
    request.codec = codec;
    request.output = output;
    request.audioBitsPerSecond = {131072};
    request.videoBitsPerSecond = 500'000;
    return request;
}

// Puts one space between words and no quotes, so an argument that itself holds a space would look
// like two.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST(EncodePlan, EveryContainerTakesTheCodecsItHoldsAndRefusesTheOthersWithStatusTwo) {
    struct Case {
        std::string_view output;
        VideoCodec codec;
        int status;
    };
    // The extension counts in any mix of capitals. A name without a dot, or with nothing before
    // it, has no extension and is refused like an unknown one.
    const Case cases[] = {
        {"a.mkv", VideoCodec::x264, 0},  {"a.MKV", VideoCodec::x265, 0},
        {"a.mkv", VideoCodec::xvid, 0},  {"a.webm", VideoCodec::vp9, 0},
        {"a.WebM", VideoCodec::av1, 0},  {"a.webm", VideoCodec::x264, 2},
        {"a.webm", VideoCodec::xvid, 2}, {"a.mp4", VideoCodec::x265, 0},
        {"a.mp4", VideoCodec::av1, 0},   {"a.avi", VideoCodec::xvid, 0},
        {"a.avi", VideoCodec::x264, 0},  {"a.avi", VideoCodec::vp9, 2},
        {"a.avi", VideoCodec::x265, 2},  {"a.mov", VideoCodec::x264, 2},
        {"mkv", VideoCodec::x264, 2},    {".mkv", VideoCodec::x264, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + std::string(videoCodecName(c.codec)));
        const PlanOutcome outcome = planEncode(requestFor(c.output, c.codec), smallClip());
        EXPECT_EQ(outcome.status, c.status) << outcome.message;
    }
}

TEST(EncodePlan, ContainerOptionWinsOverTheExtensionAndIsPassedAsTheFormat) {
    // This extension names no container, so only the option can make the plan succeed.
    EncodeRequest request = requestFor("film.bin");
    request.container = Container::matroska;
    const PlanOutcome outcome = planEncode(request, smallClip());
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    const std::vector<std::string> words =
        passArguments(outcome.settings, {"in.mkv", "film.bin", "/tmp/s", true}, 2, 500'000);
    // FFmpeg's name for the format is passed, right before the output. Without it FFmpeg would
    // choose by the extension and find no format for this one.
    EXPECT_NE(joined(words).find(" -f matroska film.bin"), std::string::npos) << joined(words);

    // AVI does not take VP9, as the table above shows, so success here means that the option was
    // used and not the extension.
    request = requestFor("film.avi", VideoCodec::vp9);
    request.container = Container::webm;
    EXPECT_EQ(planEncode(request, smallClip()).status, 0);
    request.container = Container::none;  // the extension's, then
    EXPECT_EQ(planEncode(request, smallClip()).status, 2);
}

TEST(EncodePlan, EachContainerGetsItsAudioAtTheRateTheEncoderReallyUses) {
    struct Case {
        std::string_view output;
        VideoCodec codec;
        std::int64_t asked;
        std::string_view encoder;
        std::int64_t used;
    };
    // AAC and Opus take the rate as asked. MP3 has a fixed list of rates, so the asked one is
    // rounded down to the next on it: 319999 lies under 320000 and becomes 256000, and anything
    // above 320000 stays at that highest rate.
    const Case cases[] = {
        {"a.mkv", VideoCodec::x264, 131072, "aac", 131072},
        {"a.mp4", VideoCodec::x264, 96000, "aac", 96000},
        {"a.webm", VideoCodec::vp9, 131072, "libopus", 131072},
        {"a.avi", VideoCodec::xvid, 131072, "libmp3lame", 128000},  // 128 kbps of 1024 bits
        {"a.avi", VideoCodec::xvid, 319999, "libmp3lame", 256000},
        {"a.avi", VideoCodec::xvid, 400000, "libmp3lame", 320000},
        {"a.avi", VideoCodec::xvid, 32000, "libmp3lame", 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + std::to_string(c.asked));
        EncodeRequest request = requestFor(c.output, c.codec);
        request.audioBitsPerSecond = {c.asked};
        const PlanOutcome outcome = planEncode(request, smallClip());
        ASSERT_EQ(outcome.status, 0) << outcome.message;
        // Guards the index below.
        ASSERT_EQ(outcome.settings.audio.size(), 1U);
        EXPECT_EQ(outcome.settings.audio[0].encoder, c.encoder);
        EXPECT_EQ(outcome.settings.audio[0].bitsPerSecond, c.used);
    }
    // 32000 is the lowest rate on the MP3 list, so there is nothing to round 31999 down to, and
    // the plan is refused instead of going over the asked rate.
    EncodeRequest tooLow = requestFor("a.avi", VideoCodec::xvid);
    tooLow.audioBitsPerSecond = {31999};
    EXPECT_EQ(planEncode(tooLow, smallClip()).status, 2);
}

TEST(EncodePlan, EachAudioStreamGetsTheFramesItsEncoderMakesForTheContainersModel) {
    // Neither 44100 nor 1152 is what Opus makes, and 1152 is not what AAC makes, so a value
    // wrongly carried over from the input shows in those rows.
    EncodeFacts facts = smallClip();
    facts.audio[0].sampleRate = 44100;
    facts.audio[0].samplesPerFrame = 1152;  // MP3 in the input
    struct Case {
        std::string_view output;
        VideoCodec codec;
        bool copied;
        int sampleRate, samplesPerFrame;
    };
    // The first row combines both sources: the sample rate is the input's, the 1024 samples a
    // frame are the AAC encoder's. In the AVI row the 1152 belongs to the MP3 encoder and equals
    // the input's.
    const Case cases[] = {
        {"a.mkv", VideoCodec::x264, false, 44100, 1024},  // AAC keeps the input's rate
        {"a.webm", VideoCodec::vp9, false, 48000, 960},   // Opus is always 48 kHz
        {"a.avi", VideoCodec::xvid, false, 44100, 1152},
        {"a.mkv", VideoCodec::x264, true, 44100, 1152},  // copied: the input's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EncodeRequest request = requestFor(c.output, c.codec);
        request.audioCopy = c.copied;
        const PlanOutcome outcome = planEncode(request, facts);
        ASSERT_EQ(outcome.status, 0) << outcome.message;
        EXPECT_EQ(outcome.settings.audio[0].sampleRate, c.sampleRate);
        EXPECT_EQ(outcome.settings.audio[0].samplesPerFrame, c.samplesPerFrame);
    }
}

TEST(EncodePlan, CopiedAudioIsRefusedWhereTheContainerCannotHoldItsCodec) {
    struct Case {
        std::string_view output;
        VideoCodec codec;
        std::string_view audio;
        int status;
    };
    const Case cases[] = {
        {"a.mkv", VideoCodec::x264, "truehd", 0},    {"a.webm", VideoCodec::vp9, "opus", 0},
        {"a.webm", VideoCodec::vp9, "aac", 2},       {"a.mp4", VideoCodec::x264, "aac", 0},
        {"a.mp4", VideoCodec::x264, "pcm_s16le", 2}, {"a.avi", VideoCodec::xvid, "mp3", 0},
        {"a.avi", VideoCodec::xvid, "opus", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + std::string(c.audio));
        EncodeRequest request = requestFor(c.output, c.codec);
        request.audioCopy = true;
        EncodeFacts facts = smallClip();
        // Two streams, with the codec under test in the second, so that a check of the first alone
        // would not be enough.
        facts.audio = {stream("aac", 128000), stream(c.audio, 96000)};
        // WebM does not hold AAC, so an AAC first stream would have the Opus row refused for the
        // wrong reason. For these two codecs both streams get the same one.
        if (c.audio == "opus" || c.audio == "mp3") facts.audio[0].codec = c.audio;
        const PlanOutcome outcome = planEncode(request, facts);
        EXPECT_EQ(outcome.status, c.status) << outcome.message;
        if (outcome.status == 0) {
            // A copied stream counts at its own rate, not at the 131072 the request asks for.
            EXPECT_EQ(outcome.settings.audio[1].bitsPerSecond, 96000);
        }
    }
    // A rate measured from the packets is a fraction: counted rounded up.
    EncodeRequest request = requestFor("a.mkv");
    request.audioCopy = true;
    EncodeFacts facts = smallClip();
    // 384001 / 4 is 96000.25 and becomes 96001. Rounded down, the audio would be counted as
    // smaller than it is.
    facts.audio[0].bitsPerSecond = {384001, 4};
    EXPECT_EQ(planEncode(request, facts).settings.audio[0].bitsPerSecond, 96001);
}

TEST(EncodePlan, ARateTheFrameCannotCarryIsRefusedWithTheFrameThatWouldCarryIt) {
    // 320x240 at 25 fps needs 19,200 bits a second at 0.01 bits a pixel, 1280x720 230,400;
    // and no encoder keeps a picture under 32 kbps.
    EncodeFacts large = smallClip();
    large.width = 1280;
    large.height = 720;
    struct Case {
        const EncodeFacts facts;
        std::int64_t rate;
        bool force;
        int status;
        // A part of the message that has to appear in it.
        std::string_view says;
    };
    // The height proposed is the largest even one the rate can carry. At 100,000 bits, 25 frames
    // and 0.01 bits a pixel, a frame may have 400,000 pixels: in the shape of 1280x720, 842x474
    // has 399,108 and fits, while 846x476 has 402,696 and does not. With force the same rate is
    // accepted.
    const Case cases[] = {
        {smallClip(), 32'000, false, 0, ""},
        {smallClip(), 31'999, false, 1, "under the 32 kbps"},  // passed as 31,000
        {smallClip(), 20'000, true, 0, ""},
        {large, 231'000, false, 0, ""},
        {large, 230'999, false, 1, "--scale=-2x718"},  // passed as 230,000
        {large, 100'000, false, 1, "for 1280x720; --scale=-2x474"},
        {large, 100'000, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EncodeRequest request = requestFor("a.mkv");
        request.videoBitsPerSecond = c.rate;
        request.force = c.force;
        const PlanOutcome outcome = planEncode(request, c.facts);
        EXPECT_EQ(outcome.status, c.status) << outcome.message;
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    }
    // xvid can make no less than 0.045 bits a pixel of a moving picture: 86,400 bits a
    // second at 320x240.
    for (const auto& [rate, status] : {std::pair{87'000, 0}, std::pair{86'999, 1}}) {
        EncodeRequest request = requestFor("a.avi", VideoCodec::xvid);
        request.videoBitsPerSecond = rate;
        const PlanOutcome outcome = planEncode(request, smallClip());
        EXPECT_EQ(outcome.status, status) << outcome.message;
        if (status != 0) {
            // Compared word for word, and it names the rounded rate, 86000, not the one asked for.
            EXPECT_EQ(outcome.message,
                      "a video rate of 86000 bits per second is under 0.045 bits per pixel and "
                      "frame for 320x240, the least xvid can make of a frame; --scale=-2x238 "
                      "would carry it, --force encodes anyway");
        }
    }
    // The frame scaled to is the one that counts.
    EncodeRequest scaled = requestFor("a.mkv");
    scaled.videoBitsPerSecond = 100'000;
    // 1280x720 becomes 640x360, which needs 57,600 bits a second; 100'000 carries that, though it
    // was refused for the full frame above.
    scaled.scale = ScaleTo{-2, 360};
    const PlanOutcome outcome = planEncode(scaled, large);
    EXPECT_EQ(outcome.status, 0) << outcome.message;
    // The plan replaces the -2 with the width that keeps the picture's shape.
    EXPECT_EQ(outcome.settings.frameWidth, 640);
}

TEST(EncodePlan, ScalesAreWidthByEvenHeightOrMinusTwoByEvenHeight) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The width may be odd, the height may not. -2 is the only width below 1 that is accepted,
    // neither side may pass 16384, and the whole text has to match, so a leading space or a third
    // number is refused.
    const Case cases[] = {{"640x480", true},     {"-2x360", true},     {"641x480", true},
                          {"640x481", false},    {"-1x360", false},    {"0x360", false},
                          {"640x", false},       {"x480", false},      {"640x480x2", false},
                          {"16384x16384", true}, {"16386x480", false}, {" 640x480", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(scaleNamed(c.text).has_value(), c.valid) << c.text;
    }
}

TEST(EncodePlan, ThePassesCommandLinesForEachCodec) {
    struct Case {
        std::string_view output;
        VideoCodec codec;
        EncodePreset preset;
        // The whole command of the first pass. The loop checks it only in the rows that give one;
        // the second pass is checked in each.
        std::string_view first;
        std::string_view second;
    };
    // The first pass maps no audio and writes to /dev/null, since only its statistics are wanted;
    // the second adds the audio and the real output. Both must name the same statistics file,
    // which x265 takes inside its own -x265-params and the other codecs through -passlogfile. The
    // AVI row shows 128000 for the audio because MP3 rounds the 131072 of requestFor down.
    const Case cases[] = {
        {"o.mkv", VideoCodec::x264, EncodePreset::medium,
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -c:v libx264 -preset medium "
         "-b:v 933000 -pass 1 -passlogfile /w/s -fflags +bitexact -f matroska /dev/null",
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -map 0:a -c:v libx264 -preset "
         "medium -b:v 933000 -pass 2 -passlogfile /w/s -c:a aac -b:a:0 131072 -fflags +bitexact "
         "-f matroska o.mkv"},
        {"o.mp4", VideoCodec::x265, EncodePreset::slow,
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -c:v libx265 -preset slow "
         "-b:v 933000 -x265-params pass=1:stats=/w/s -fflags +bitexact -f mp4 /dev/null",
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -map 0:a -c:v libx265 -preset "
         "slow -b:v 933000 -x265-params pass=2:stats=/w/s -c:a aac -b:a:0 131072 -fflags "
         "+bitexact -f mp4 o.mp4"},
        {"o.webm", VideoCodec::vp9, EncodePreset::fast,
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -c:v libvpx-vp9 -deadline good "
         "-cpu-used 4 -row-mt 1 -b:v 933000 -pass 1 -passlogfile /w/s -fflags +bitexact -f webm "
         "/dev/null",
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -map 0:a -c:v libvpx-vp9 "
         "-deadline good -cpu-used 4 -row-mt 1 -b:v 933000 -pass 2 -passlogfile /w/s -c:a "
         "libopus -vbr constrained -b:a:0 131072 -fflags +bitexact -f webm o.webm"},
        {"o.webm", VideoCodec::av1, EncodePreset::slow, "",
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -map 0:a -c:v libaom-av1 "
         "-cpu-used 2 -row-mt 1 -b:v 933000 -pass 2 -passlogfile /w/s -c:a libopus -vbr "
         "constrained -b:a:0 131072 -fflags +bitexact -f webm o.webm"},
        {"o.avi", VideoCodec::xvid, EncodePreset::fast, "",
         "ffmpeg -nostdin -hide_banner -y -i in.mov -map 0:V:0 -map 0:a -c:v libxvid "
         "-me_quality 2 -g 250 -b:v 933000 -pass 2 -passlogfile /w/s -c:a libmp3lame -b:a:0 "
         "128000 -fflags +bitexact -f avi o.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EncodeRequest request = requestFor(c.output, c.codec);
        request.preset = c.preset;
        const PlanOutcome outcome = planEncode(request, smallClip());
        ASSERT_EQ(outcome.status, 0) << outcome.message;
        // The last value chooses between -y and -n, that is, whether FFmpeg may replace an output
        // that already exists.
        const PassPaths paths{"in.mov", std::string(c.output), "/w/s", true};
        // The rate goes in whole thousands, rounded down.
        if (!c.first.empty()) {
            // Both passes are built from the same settings and paths. Only the pass number
            // differs, which keeps the two encodes alike, as the second pass requires.
            EXPECT_EQ(joined(passArguments(outcome.settings, paths, 1, 933'999)), c.first);
        }
        EXPECT_EQ(joined(passArguments(outcome.settings, paths, 2, 933'999)), c.second);
    }
}

TEST(EncodePlan, EveryAudioStreamIsMappedWithItsOwnRateOrCopiedOrLeftOutWhereThereIsNone) {
    EncodeFacts facts = smallClip();
    facts.audio = {stream("aac", 128000), stream("ac3", 384000)};
    EncodeRequest request = requestFor("o.mkv");
    // One rate for each stream, matched by position: the first goes to -b:a:0, the second to
    // -b:a:1.
    request.audioBitsPerSecond = {131072, 65536};
    request.scale = ScaleTo{-2, 120};
    PlanOutcome outcome = planEncode(request, facts);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    // With false here the command starts with -n, so FFmpeg refuses to write over an existing
    // file.
    const PassPaths paths{"in.mov", "o.mkv", "/w/s", false};
    std::string second = joined(passArguments(outcome.settings, paths, 2, 100'000));
    // The scale is written in FFmpeg's form, -2:120, with the -2 left for FFmpeg to work out.
    EXPECT_NE(second.find("-n -i in.mov -map 0:V:0 -map 0:a -vf scale=-2:120 "), std::string::npos)
        << second;
    EXPECT_NE(second.find("-c:a aac -b:a:0 131072 -b:a:1 65536 "), std::string::npos) << second;

    // Three rates for two streams cannot be matched by position, so the plan is refused.
    request.audioBitsPerSecond = {1, 2, 3};
    EXPECT_EQ(planEncode(request, facts).status, 2);

    request.audioCopy = true;
    outcome = planEncode(request, facts);
    second = joined(passArguments(outcome.settings, paths, 2, 100'000));
    // The next option follows "copy" directly, so no bit rate is passed: a copied stream is not
    // encoded, and the three rates still in the request have no effect on the command.
    EXPECT_NE(second.find("-c:a copy -fflags"), std::string::npos) << second;

    // FFmpeg stops with an error when -map names streams the input does not have, so a film
    // without sound must get neither the mapping nor an audio codec.
    facts.audio.clear();
    // Copying is switched off again, so that the missing stream and not the copy decides what is
    // left out.
    request.audioCopy = false;
    outcome = planEncode(request, facts);
    second = joined(passArguments(outcome.settings, paths, 2, 100'000));
    EXPECT_EQ(second.find("0:a"), std::string::npos) << second;
    EXPECT_EQ(second.find("-c:a"), std::string::npos) << second;
}

TEST(EncodePlan, PresetsMapToEachCodecsOwnSetting) {
    // The arguments come as an option followed by its value, so index 1 is the value of the first
    // option.
    EXPECT_EQ(presetArguments(VideoCodec::x265, EncodePreset::fast)[1], "fast");
    // The scales run in opposite directions: a lower -cpu-used makes AV1 slower and more thorough,
    // a higher -me_quality does the same for Xvid. The value therefore cannot be compared across
    // codecs.
    EXPECT_EQ(presetArguments(VideoCodec::av1, EncodePreset::medium)[1], "4");
    EXPECT_EQ(presetArguments(VideoCodec::xvid, EncodePreset::slow)[1], "6");
    for (const std::string_view name : {"x264", "x265", "vp9", "av1", "xvid"}) {
        // The next line reads through the optional, so an unknown name must stop the test here.
        ASSERT_TRUE(videoCodecNamed(name));
        // Name to codec and back has to give the same name, so the two tables must be changed
        // together when a codec is added.
        EXPECT_EQ(videoCodecName(*videoCodecNamed(name)), name);
    }
    // The name of the format is not accepted, only the encoder's, and x264's own preset names are
    // not accepted beyond the three the program defines.
    EXPECT_FALSE(videoCodecNamed("h264"));
    EXPECT_FALSE(encodePresetNamed("ultrafast"));
}

}  // namespace
}  // namespace bitrate
