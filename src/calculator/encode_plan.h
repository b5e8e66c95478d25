#pragma once
// What the encoder is asked to do for a file that fits: the codec, its preset, the container
// and its audio, the frame, and the two passes' command lines for FFmpeg. Pure: the choices
// are tables, the command lines are built from them, nothing here runs anything.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/container_overhead.h"
#include "platform/media_file.h"

namespace bitrate {

enum class VideoCodec : std::uint8_t { x264, x265, vp9, av1, xvid };
enum class EncodePreset : std::uint8_t { fast, medium, slow };
// Every codec and preset, in the order `--help` names them.
inline constexpr VideoCodec videoCodecs[] = {VideoCodec::x264, VideoCodec::x265, VideoCodec::vp9,
                                             VideoCodec::av1, VideoCodec::xvid};
inline constexpr EncodePreset encodePresets[] = {EncodePreset::fast, EncodePreset::medium,
                                                 EncodePreset::slow};
// The names the options take ("x264", "medium"); none for a name not known. The container's
// are `containerNamed`'s.
std::optional<VideoCodec> videoCodecNamed(std::string_view name);
std::optional<EncodePreset> encodePresetNamed(std::string_view name);
// The container a file name's extension says (".mkv", ".webm", ".mp4", ".avi", in any case).
std::optional<Container> containerOfFileName(std::string_view path);
std::string_view videoCodecName(VideoCodec codec);
std::string_view presetName(EncodePreset preset);

// The preset's arguments for a codec, as the manual page's table shows them, and the codec's
// own that every preset gets after them.
std::span<const std::string_view> presetArguments(VideoCodec codec, EncodePreset preset);
std::span<const std::string_view> codecArguments(VideoCodec codec);

// The frame the video is scaled to: a width of -2 keeps the aspect ratio, at an even width.
struct ScaleTo {
    int width = 0;
    int height = 0;
};
// "WxH" or "-2xH", each a whole number of at most 16384, H even; none for anything else.
std::optional<ScaleTo> scaleNamed(std::string_view text);

// What the encoding needs to know of the input.
struct EncodeFacts {
    double durationSeconds = 0;
    int width = 0;
    int height = 0;
    double framesPerSecond = 0;
    std::vector<AudioStreamFacts> audio;  // every audio stream, in order, as the probe gives them
};

// What the user asked for.
struct EncodeRequest {
    VideoCodec codec = VideoCodec::x264;
    EncodePreset preset = EncodePreset::medium;
    // --container: wins over the extension; none (or Container::none) leaves it to the extension
    std::optional<Container> container;
    std::string_view output;  // OUT, for its extension
    std::optional<ScaleTo> scale;
    bool audioCopy = false;
    // The rate each audio stream is encoded at (one for every stream, or one for all).
    std::vector<std::int64_t> audioBitsPerSecond;
    bool force = false;  // encode even at a rate the frame cannot carry
    std::int64_t videoBitsPerSecond = 0;
};

// The audio of one output stream: the encoder FFmpeg gets (empty: copied) and the rate it
// really uses, which the budget counts.
struct AudioPlan {
    std::string_view encoder;
    std::int64_t bitsPerSecond = 0;
    // Its frames, as the container's model counts them (0: not known, taken as AAC's).
    int sampleRate = 0;
    int samplesPerFrame = 0;
};

// A request checked against the facts: everything the passes' command lines are made of.
struct EncodeSettings {
    VideoCodec codec = VideoCodec::x264;
    EncodePreset preset = EncodePreset::medium;
    Container container = Container::matroska;
    std::optional<ScaleTo> scale;
    int frameWidth = 0;  // the frame encoded, after any scaling
    int frameHeight = 0;
    std::vector<AudioPlan> audio;  // one for each audio stream of the input
};

struct PlanOutcome {
    int status = 0;       // 0, or the exit status of a refusal (1 or 2)
    std::string message;  // the refusal, without the program's name
    EncodeSettings settings;
};

// The lowest rates encoded without --force: a frame gets at least 0.01 bits a pixel (more
// where the codec can make no less of it), and no encoder keeps a picture at all below
// 32 kbps.
constexpr double commonLeastBitsPerPixel = 0.01;
double leastBitsPerPixel(VideoCodec codec);
constexpr std::int64_t leastVideoBitsPerSecond = 32'000;

// Checks the request against the facts: a codec or audio the container cannot hold is
// refused with status 2, a rate the frame cannot carry with status 1 (unless forced).
PlanOutcome planEncode(const EncodeRequest& request, const EncodeFacts& facts);

// The rate the encoders are given: whole thousands of bits per second, rounded down (libvpx
// would round to the nearest, which could go up).
constexpr std::int64_t encoderRate(std::int64_t bitsPerSecond) {
    return bitsPerSecond / 1000 * 1000;
}

// The MP3 rate used for a rate asked: the largest standard one at or below it; none below
// the least (32 kbps).
std::optional<std::int64_t> mp3Rate(std::int64_t bitsPerSecond);

// Where a pass reads and writes.
struct PassPaths {
    std::string input;
    std::string output;         // the second pass's file
    std::string stats;          // the first pass's statistics: a prefix the encoder adds to
    bool replaceOutput = true;  // -y; else -n, which leaves an existing file alone
};

// FFmpeg's arguments for pass 1 or 2 at `videoBitsPerSecond`, the program's name first. The
// first pass writes only statistics (its file to /dev/null); the second the file.
std::vector<std::string> passArguments(const EncodeSettings& settings, const PassPaths& paths,
                                       int pass, std::int64_t videoBitsPerSecond);

// The file name of the statistics the encoder writes under `stats` (for libxvid, whose pass 2
// copies them into a file of its own).
std::string statsFileName(const EncodeSettings& settings, std::string_view stats);

}  // namespace bitrate
