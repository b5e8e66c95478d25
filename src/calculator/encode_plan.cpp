#include "calculator/encode_plan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace bitrate {
namespace {

using Arguments = std::span<const std::string_view>;

// How an encoder is told its pass: FFmpeg's -pass and -passlogfile, or, for libx265, which
// ignores -pass in FFmpeg 5.1, its own parameters.
enum class PassStyle : std::uint8_t { passOption, x265Parameters };

struct CodecRow {
    VideoCodec codec;
    std::string_view name;
    std::string_view encoder;
    PassStyle passStyle;
    std::array<Arguments, 3> presets;  // fast, medium, slow
    Arguments always;                  // after the preset's, whatever the preset
    double leastBitsPerPixel;          // the least the codec can make of a frame
};

// clang-format off
constexpr std::string_view x264Fast[] = {"-preset", "fast"};
constexpr std::string_view x264Medium[] = {"-preset", "medium"};
constexpr std::string_view x264Slow[] = {"-preset", "slow"};
// libvpx's good-quality deadline, its speeds 4, 2, 1; rows in parallel.
constexpr std::string_view vp9Fast[] = {"-deadline", "good", "-cpu-used", "4", "-row-mt", "1"};
constexpr std::string_view vp9Medium[] = {"-deadline", "good", "-cpu-used", "2", "-row-mt", "1"};
constexpr std::string_view vp9Slow[] = {"-deadline", "good", "-cpu-used", "1", "-row-mt", "1"};
constexpr std::string_view av1Fast[] = {"-cpu-used", "6", "-row-mt", "1"};
constexpr std::string_view av1Medium[] = {"-cpu-used", "4", "-row-mt", "1"};
constexpr std::string_view av1Slow[] = {"-cpu-used", "2", "-row-mt", "1"};
// libxvid's motion search, 0 to 6 (4 its default).
constexpr std::string_view xvidFast[] = {"-me_quality", "2"};
constexpr std::string_view xvidMedium[] = {"-me_quality", "4"};
constexpr std::string_view xvidSlow[] = {"-me_quality", "6"};
// FFmpeg gives libxvid its generic key frame every 12 frames, which costs more than the
// lowest rates have; the other encoders keep their own, x264's and x265's every 250.
constexpr std::string_view xvidAlways[] = {"-g", "250"};

// The least a frame may get: 0.01 bits a pixel; for libxvid, whose quantiser stops at 31, the
// most it made at quantiser 31 of the benchmark's moving pictures (bench/measure_encode.py's
// clips, key frames every 250: 0.035 to 0.044; still pictures less, noise and cuts every
// second more).
constexpr CodecRow codecs[] = {
    {VideoCodec::x264, "x264", "libx264",    PassStyle::passOption,     {x264Fast, x264Medium, x264Slow}, {},         commonLeastBitsPerPixel},
    {VideoCodec::x265, "x265", "libx265",    PassStyle::x265Parameters, {x264Fast, x264Medium, x264Slow}, {},         commonLeastBitsPerPixel},
    {VideoCodec::vp9,  "vp9",  "libvpx-vp9", PassStyle::passOption,     {vp9Fast, vp9Medium, vp9Slow},    {},         commonLeastBitsPerPixel},
    {VideoCodec::av1,  "av1",  "libaom-av1", PassStyle::passOption,     {av1Fast, av1Medium, av1Slow},    {},         commonLeastBitsPerPixel},
    {VideoCodec::xvid, "xvid", "libxvid",    PassStyle::passOption,     {xvidFast, xvidMedium, xvidSlow}, xvidAlways, 0.045},
};

constexpr std::string_view presetNames[] = {"fast", "medium", "slow"};

// The audio a container is given when it is encoded again.
enum class AudioKind : std::uint8_t { aac, opus, mp3 };

// A set of codecs, a bit each.
constexpr unsigned codecBit(VideoCodec codec) { return 1U << static_cast<unsigned>(codec); }
constexpr unsigned everyCodec = 0x1F;

struct ContainerRow {
    Container container;
    std::string_view extension;  // OUT's, lower case
    std::string_view title;      // in messages
    std::string_view muxer;      // -f
    unsigned video;              // the codecs it holds
    AudioKind audio;
    Arguments copiedAudio;  // the audio codecs --audio-copy may bring in; empty: any
};

constexpr std::string_view aviAudio[] = {"mp3", "mp2", "ac3", "pcm_s16le"};
constexpr std::string_view webmAudio[] = {"opus", "vorbis"};
constexpr std::string_view mp4Audio[] = {"aac", "mp3", "ac3", "eac3", "opus", "flac", "alac"};

constexpr ContainerRow containers[] = {
    {Container::avi,      ".avi",  "AVI",      "avi",
     codecBit(VideoCodec::xvid) | codecBit(VideoCodec::x264), AudioKind::mp3, aviAudio},
    {Container::matroska, ".mkv",  "Matroska", "matroska", everyCodec, AudioKind::aac, {}},
    {Container::webm,     ".webm", "WebM",     "webm",
     codecBit(VideoCodec::vp9) | codecBit(VideoCodec::av1), AudioKind::opus, webmAudio},
    {Container::mp4,      ".mp4",  "MP4",      "mp4",      everyCodec, AudioKind::aac, mp4Audio},
};

struct AudioRow {
    AudioKind kind;
    std::string_view encoder;
    std::string_view title;
    Arguments options;  // after the codec
    int samplesPerFrame;
    int sampleRate;  // 0: the input's
};

constexpr std::string_view constrainedVbr[] = {"-vbr", "constrained"};
// libopus takes 48 kHz whatever it is given (FFmpeg converts the rest).
constexpr AudioRow audioEncoders[] = {
    {AudioKind::aac,  "aac",        "AAC",  {},             1024, 0},
    {AudioKind::opus, "libopus",    "Opus", constrainedVbr, 960,  48000},
    {AudioKind::mp3,  "libmp3lame", "MP3",  {},             1152, 0},
};

// MPEG-1 Layer III's rates, in kbps.
constexpr std::int64_t mp3Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// clang-format on

const CodecRow& rowOf(VideoCodec codec) { return codecs[static_cast<std::size_t>(codec)]; }

const ContainerRow& rowOf(Container container) {
    return *std::find_if(std::begin(containers), std::end(containers),
                         [&](const ContainerRow& row) { return row.container == container; });
}

const AudioRow& rowOf(AudioKind kind) { return audioEncoders[static_cast<std::size_t>(kind)]; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

// "vp9 or av1", "xvid, x264 or ...".
std::string listOf(unsigned codecSet) {
    std::vector<std::string_view> names;
    for (const CodecRow& row : codecs) {
        if ((codecSet & codecBit(row.codec)) != 0) names.push_back(row.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// The output's frame: the input's, or the one scaled to (a width of -2 follows the aspect
// ratio, rounded to an even number).
void settleFrame(EncodeSettings& settings, const EncodeFacts& facts) {
    settings.frameWidth = facts.width;
    settings.frameHeight = facts.height;
    if (!settings.scale) return;
    settings.frameHeight = settings.scale->height;
    if (settings.scale->width > 0) {
        settings.frameWidth = settings.scale->width;
    } else if (facts.height > 0) {
        const double width = double(facts.width) * settings.scale->height / facts.height;
        settings.frameWidth = std::max(2, int(std::lround(width / 2)) * 2);
    }
}

// The largest frame of the same shape that `bitsPerSecond` gives the codec's least bits a
// pixel, as --scale=-2xH with H even.
int heightThatCarries(const EncodeSettings& settings, double framesPerSecond,
                      std::int64_t bitsPerSecond) {
    const double pixels =
        double(bitsPerSecond) / (leastBitsPerPixel(settings.codec) * framesPerSecond);
    const double aspect = double(settings.frameWidth) / settings.frameHeight;
    return int(std::sqrt(pixels / aspect) / 2) * 2;
}

PlanOutcome refused(int status, std::string message) {
    PlanOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

// The audio of every stream: copied where the container holds its codec, else encoded
// again at the rate asked, as the container's encoder will really use it.
std::optional<PlanOutcome> planAudio(EncodeSettings& settings, const EncodeRequest& request,
                                     const EncodeFacts& facts) {
    const ContainerRow& container = rowOf(settings.container);
    const AudioRow& encoder = rowOf(container.audio);
    const std::vector<std::int64_t>& rates = request.audioBitsPerSecond;
    if (!request.audioCopy && !facts.audio.empty() && rates.size() != 1 &&
        rates.size() != facts.audio.size()) {
        return refused(2, "an audio rate for each of the input's " +
                              std::to_string(facts.audio.size()) +
                              " audio streams, or one for all, is needed, and " +
                              std::to_string(rates.size()) + " were given");
    }
    for (std::size_t i = 0; i < facts.audio.size(); ++i) {
        const AudioStreamFacts& stream = facts.audio[i];
        const std::string number = std::to_string(i + 1);
        if (request.audioCopy) {
            const Arguments held = container.copiedAudio;
            if (!held.empty() && std::find(held.begin(), held.end(), stream.codec) == held.end()) {
                return refused(2, std::string(container.title) + " cannot hold audio stream " +
                                      number + "'s " + stream.codec +
                                      ", which --audio-copy copies");
            }
            // A measured rate is a fraction: the budget counts it rounded up.
            const Rational& copied = stream.bitsPerSecond;
            const std::int64_t rate =
                copied.denominator > 0
                    ? (copied.numerator + copied.denominator - 1) / copied.denominator
                    : 0;
            settings.audio.push_back({{}, rate, stream.sampleRate, stream.samplesPerFrame});
            continue;
        }
        std::int64_t rate = rates.size() == 1 ? rates[0] : rates[i];
        if (container.audio == AudioKind::mp3) {
            const std::optional<std::int64_t> standard = mp3Rate(rate);
            if (!standard) {
                return refused(2, "MP3 audio takes no rate under 32 kbps, and " +
                                      std::to_string(rate) + " bits per second were asked");
            }
            rate = *standard;
        }
        if (rate <= 0) return refused(2, "an audio stream cannot be encoded at no rate");
        settings.audio.push_back({encoder.encoder, rate,
                                  encoder.sampleRate != 0 ? encoder.sampleRate : stream.sampleRate,
                                  encoder.samplesPerFrame});
    }
    return {};
}

void append(std::vector<std::string>& to, Arguments words) {
    to.insert(to.end(), words.begin(), words.end());
}

}  // namespace

std::optional<VideoCodec> videoCodecNamed(std::string_view name) {
    for (const CodecRow& row : codecs) {
        if (row.name == name) return row.codec;
    }
    return {};
}

std::optional<EncodePreset> encodePresetNamed(std::string_view name) {
    for (std::size_t i = 0; i < std::size(presetNames); ++i) {
        if (presetNames[i] == name) return EncodePreset(i);
    }
    return {};
}

std::optional<Container> containerOfFileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    for (const ContainerRow& row : containers) {
        if (equalIgnoringCase(name.substr(dot), row.extension)) return row.container;
    }
    return {};
}

std::string_view videoCodecName(VideoCodec codec) { return rowOf(codec).name; }
std::string_view presetName(EncodePreset preset) {
    return presetNames[static_cast<std::size_t>(preset)];
}

std::span<const std::string_view> presetArguments(VideoCodec codec, EncodePreset preset) {
    return rowOf(codec).presets[static_cast<std::size_t>(preset)];
}

std::span<const std::string_view> codecArguments(VideoCodec codec) { return rowOf(codec).always; }

double leastBitsPerPixel(VideoCodec codec) { return rowOf(codec).leastBitsPerPixel; }

std::optional<ScaleTo> scaleNamed(std::string_view text) {
    constexpr int largest = 16384;
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return {};
    const std::optional<int> width = wholeNumber(text.substr(0, x));
    const std::optional<int> height = wholeNumber(text.substr(x + 1));
    if (!width || !height || *height <= 0 || *height > largest || *height % 2 != 0) return {};
    if (*width != -2 && (*width <= 0 || *width > largest)) return {};
    return ScaleTo{*width, *height};
}

std::optional<std::int64_t> mp3Rate(std::int64_t bitsPerSecond) {
    std::optional<std::int64_t> found;
    for (const std::int64_t kbps : mp3Rates) {
        if (kbps * 1000 <= bitsPerSecond) found = kbps * 1000;
    }
    return found;
}

PlanOutcome planEncode(const EncodeRequest& request, const EncodeFacts& facts) {
    EncodeSettings settings;
    settings.codec = request.codec;
    settings.preset = request.preset;
    settings.scale = request.scale;
    const std::optional<Container> container =
        request.container && *request.container != Container::none
            ? request.container
            : containerOfFileName(request.output);
    if (!container) {
        return refused(2, "'" + std::string(request.output) +
                              "' names no container bitrate writes (.mkv, .webm, .mp4, .avi); "
                              "--container=mkv|webm|mp4|avi chooses one");
    }
    settings.container = *container;
    const ContainerRow& row = rowOf(*container);
    const CodecRow& codecRow = rowOf(request.codec);
    if ((row.video & codecBit(request.codec)) == 0) {
        return refused(2, std::string(row.title) + " holds no " +
                              std::string(videoCodecName(request.codec)) + " video (only " +
                              listOf(row.video) + ")");
    }
    if (std::optional<PlanOutcome> refusal = planAudio(settings, request, facts)) {
        return *refusal;
    }
    settleFrame(settings, facts);

    const std::int64_t rate = encoderRate(request.videoBitsPerSecond);
    const double pixelsPerSecond =
        double(settings.frameWidth) * settings.frameHeight * facts.framesPerSecond;
    if (!request.force && rate < leastVideoBitsPerSecond) {
        return refused(1, "a video rate of " + std::to_string(rate) +
                              " bits per second is under the 32 kbps an encoder needs to keep a "
                              "picture; --force encodes anyway");
    }
    const double least = leastBitsPerPixel(settings.codec);
    if (!request.force && pixelsPerSecond > 0 && double(rate) < least * pixelsPerSecond) {
        const int height = heightThatCarries(settings, facts.framesPerSecond, rate);
        char bits[16];
        std::snprintf(bits, sizeof bits, "%g", least);
        return refused(
            1, "a video rate of " + std::to_string(rate) + " bits per second is under " + bits +
                   " bits per pixel and frame for " + std::to_string(settings.frameWidth) + "x" +
                   std::to_string(settings.frameHeight) +
                   (least > commonLeastBitsPerPixel
                        ? ", the least " + std::string(codecRow.name) + " can make of a frame"
                        : std::string()) +
                   "; --scale=-2x" + std::to_string(std::max(height, 2)) +
                   " would carry it, --force encodes anyway");
    }
    PlanOutcome outcome;
    outcome.settings = std::move(settings);
    return outcome;
}

std::vector<std::string> passArguments(const EncodeSettings& settings, const PassPaths& paths,
                                       int pass, std::int64_t videoBitsPerSecond) {
    const CodecRow& codec = rowOf(settings.codec);
    const bool first = pass == 1;
    std::vector<std::string> words = {"ffmpeg", "-nostdin", "-hide_banner"};
    words.push_back(first || paths.replaceOutput ? "-y" : "-n");
    words.insert(words.end(), {"-i", paths.input, "-map", "0:V:0"});
    if (!first && !settings.audio.empty()) words.insert(words.end(), {"-map", "0:a"});
    if (settings.scale) {
        words.insert(words.end(), {"-vf", "scale=" + std::to_string(settings.scale->width) + ":" +
                                              std::to_string(settings.scale->height)});
    }
    words.insert(words.end(), {"-c:v", std::string(codec.encoder)});
    append(words, presetArguments(settings.codec, settings.preset));
    append(words, codec.always);
    words.insert(words.end(), {"-b:v", std::to_string(encoderRate(videoBitsPerSecond))});
    if (codec.passStyle == PassStyle::x265Parameters) {
        words.insert(words.end(),
                     {"-x265-params", "pass=" + std::to_string(pass) + ":stats=" + paths.stats});
    } else {
        words.insert(words.end(), {"-pass", std::to_string(pass), "-passlogfile", paths.stats});
    }
    if (!first && !settings.audio.empty()) {
        const std::string_view encoder = settings.audio.front().encoder;
        if (encoder.empty()) {
            words.insert(words.end(), {"-c:a", "copy"});
        } else {
            words.insert(words.end(), {"-c:a", std::string(encoder)});
            const auto kind = std::find_if(std::begin(audioEncoders), std::end(audioEncoders),
                                           [&](const AudioRow& r) { return r.encoder == encoder; });
            append(words, kind->options);
            for (std::size_t i = 0; i < settings.audio.size(); ++i) {
                words.insert(words.end(), {"-b:a:" + std::to_string(i),
                                           std::to_string(settings.audio[i].bitsPerSecond)});
            }
        }
    }
    // The first pass goes through the second's muxer too: one that keeps a constant frame
    // rate repeats or drops frames where the input's time stamps leave gaps (a Matroska
    // film whose video starts a few milliseconds in), and the null muxer would not, which
    // leaves the second pass with frames its statistics do not have.
    words.insert(words.end(),
                 {"-fflags", "+bitexact", "-f", std::string(rowOf(settings.container).muxer),
                  first ? std::string("/dev/null") : paths.output});
    return words;
}

std::string statsFileName(const EncodeSettings& settings, std::string_view stats) {
    if (rowOf(settings.codec).passStyle == PassStyle::x265Parameters) return std::string(stats);
    return std::string(stats) + "-0.log";  // FFmpeg's: the prefix, the output stream's index
}

}  // namespace bitrate
