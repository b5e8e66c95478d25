// Drives the encoding engine from plain values: the input's facts and the video rate given
// on the command line, as the probe and the container model will give them. For the
// end-to-end tests and the benchmark of encoding to a size. Without --video the rate is the
// one that fills the size, as the command line will work it out: the container model's
// bytes (and --overhead's) and the audio taken off, the rest spread over the running time.
//
//   encode_driver --duration=S --frame=WxH --fps=F [--audio=CODEC:BPS]... [--video=BPS]
//                 --size=BYTES [--overhead=BYTES] [--codec=C] [--preset=P] [--container=C]
//                 [--scale=WxH] [--audio-rate=BPS[,BPS]...] [--audio-copy] [--overwrite]
//                 [--force] [--dry-run] [--progress|--no-progress] -i IN -o OUT
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "calculator/encode_to_size.h"
#include "platform/diagnostic.h"

namespace {

using namespace bitrate;

// Ends the program with status 2 after one line on standard error. The callers rely on its not
// returning: `named` reads its optional straight after the check, and `main` goes on to use a
// separator's position.
[[noreturn]] void usage(std::string_view what) {
    const std::string line = "encode_driver: " + std::string(what) + "\n";
    // The result is taken only to keep the compiler quiet, since the program is about to end with
    // status 2 whether or not the line got out.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    std::exit(2);
}

// Takes a decimal integer, with or without a minus sign, and nothing else. Ranges are left to the
// caller.
std::int64_t whole(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An empty text or one too large for 64 bits sets the error. Trailing characters do not, so
    // the end is compared too: "128k" would otherwise be read as 128.
    if (error != std::errc{} || end != text.data() + text.size())
        usage("not a number: " + std::string(text));
    return value;
}

// Takes a plain number or a fraction of two whole numbers, so that a rate such as 30000/1001 can
// be given exactly as 29.97002... instead of being rounded on the command line.
double decimal(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        return double(whole(text.substr(0, slash))) / double(whole(text.substr(slash + 1)));
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        usage("not a number: " + std::string(text));
    return value;
}

// The bytes a second of the audio each stream of `settings` gets, as the container model
// counts its frames: the encoder's own samples a frame, at 48 kHz.
std::vector<ContainerAudioTrack> audioTracks(const EncodeSettings& settings,
                                             const EncodeFacts& facts) {
    // Stream i of the settings is matched with stream i of the facts, so both lists must keep the
    // same order.
    std::vector<ContainerAudioTrack> tracks;
    for (std::size_t i = 0; i < settings.audio.size(); ++i) {
        ContainerAudioTrack track;
        track.bitsPerSecond = {settings.audio[i].bitsPerSecond, 1};
        const std::string_view encoder = settings.audio[i].encoder;
        // 960 samples at 48 kHz last 20 ms, which makes 50 frames a second for the container to
        // count. An encoder not named here keeps the track's default.
        if (encoder == "libopus") track.samplesPerFrame = 960;
        if (encoder == "libmp3lame") track.samplesPerFrame = 1152;
        // With no encoder named, the frames are the input's own, so its sample rate and frame
        // length replace the defaults, provided the frame length is known.
        if (encoder.empty() && facts.audio[i].samplesPerFrame > 0) {
            track.sampleRate = facts.audio[i].sampleRate;
            track.samplesPerFrame = facts.audio[i].samplesPerFrame;
        }
        tracks.push_back(track);
    }
    return tracks;
}

// The video rate that fills the size, and the bytes that are not video's.
void fillTheSize(EncodeJob& job) {
    // The job's request is copied because the least rate and the forcing below serve this trial
    // plan only. The real request keeps its own `force` and gets just the final rate.
    EncodeRequest request = job.request;
    request.output = job.output;
    // The plan needs some video rate before the real one is known. What is wanted from it is the
    // audio settings and the container, which the sums below take from it.
    request.videoBitsPerSecond = leastVideoBitsPerSecond;
    request.force = true;
    const PlanOutcome plan = planEncode(request, job.facts);
    if (plan.status != 0) return;  // the engine refuses it again, and says why
    const std::vector<ContainerAudioTrack> tracks = audioTracks(plan.settings, job.facts);
    const double seconds = job.facts.durationSeconds;
    ContainerFilm film;
    // The running time is passed as a fraction in whole milliseconds: 12.3456 s becomes
    // 12346/1000.
    film.seconds = {std::int64_t(std::llround(seconds * 1000)), 1000};
    // Rounded to the nearest frame: 10 s at 29.97 frames a second is 299.7, counted as 300.
    film.videoFrames = std::int64_t(std::llround(seconds * job.facts.framesPerSecond));
    film.audio = tracks;
    film.fileBytes = job.sizeBytes;
    // Added to what --overhead gave, and kept in the job, so the engine is handed the same total
    // that the rate below is worked out from.
    job.overheadBytes += containerOverheadBytes(plan.settings.container, film);
    // For 1,000,000 bytes over 10 s, with 10,000 of overhead and 160,000 of audio, 830,000 bytes
    // are left. That is 6,640,000 bits, or 664,000 a second.
    const double videoBits =
        double(job.sizeBytes - job.overheadBytes - audioBytes(plan.settings, seconds)) * 8;
    // The fraction of a bit is dropped, so rounding never raises the rate above what fits. When
    // audio and overhead take more than the whole size, the negative result becomes 0.
    job.request.videoBitsPerSecond = std::max<std::int64_t>(0, std::int64_t(videoBits / seconds));
}

// Unwraps the result of a lookup by name, and ends the program with the given text when the lookup
// found nothing.
template <typename Value>
Value named(std::optional<Value> value, std::string_view text) {
    if (!value) usage("not known: " + std::string(text));
    return *value;
}

}  // namespace

int main(int argc, char** argv) {
    // The values start at 1000 to stay clear of the character codes getopt_long returns for -i, -o
    // and '?'.
    enum Option {
        duration = 1000,
        frame,
        fps,
        audio,
        video,
        size,
        overhead,
        codec,
        preset,
        container,
        scale,
        audioRate,
        audioCopy,
        overwrite,
        force,
        dryRun,
        progress,
        noProgress
    };
    const option options[] = {{"duration", required_argument, nullptr, duration},
                              {"frame", required_argument, nullptr, frame},
                              {"fps", required_argument, nullptr, fps},
                              {"audio", required_argument, nullptr, audio},
                              {"video", required_argument, nullptr, video},
                              {"size", required_argument, nullptr, size},
                              {"overhead", required_argument, nullptr, overhead},
                              {"codec", required_argument, nullptr, codec},
                              {"preset", required_argument, nullptr, preset},
                              {"container", required_argument, nullptr, container},
                              {"scale", required_argument, nullptr, scale},
                              {"audio-rate", required_argument, nullptr, audioRate},
                              {"audio-copy", no_argument, nullptr, audioCopy},
                              {"overwrite", no_argument, nullptr, overwrite},
                              {"force", no_argument, nullptr, force},
                              {"dry-run", no_argument, nullptr, dryRun},
                              {"progress", no_argument, nullptr, progress},
                              {"no-progress", no_argument, nullptr, noProgress},
                              {nullptr, 0, nullptr, 0}};
    EncodeJob job;
    for (int choice; (choice = getopt_long(argc, argv, "i:o:", options, nullptr)) != -1;) {
        // An option without an argument leaves `optarg` null, and a string_view must not be built
        // from a null pointer.
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (choice) {
            case 'i': job.input = value; break;
            case 'o': job.output = value; break;
            case duration: job.facts.durationSeconds = decimal(value); break;
            case frame: {
                // The text is split at the first x. A second one, as in 1920x1080x2, is refused by
                // `whole`.
                const std::size_t x = value.find('x');
                if (x == std::string_view::npos) usage("a frame is WxH");
                job.facts.width = int(whole(value.substr(0, x)));
                job.facts.height = int(whole(value.substr(x + 1)));
                break;
            }
            case fps: job.facts.framesPerSecond = decimal(value); break;
            case audio: {
                const std::size_t colon = value.find(':');
                if (colon == std::string_view::npos) usage("an audio stream is CODEC:BPS");
                AudioStreamFacts stream;
                stream.codec = value.substr(0, colon);
                stream.bitsPerSecond = {whole(value.substr(colon + 1)), 1};
                // Each --audio adds one stream, so the order on the command line is the order of
                // the streams.
                job.facts.audio.push_back(stream);
                break;
            }
            case video: job.request.videoBitsPerSecond = whole(value); break;
            case size: job.sizeBytes = whole(value); break;
            case overhead: job.overheadBytes = whole(value); break;
            case codec: job.request.codec = named(videoCodecNamed(value), value); break;
            case preset: job.request.preset = named(encodePresetNamed(value), value); break;
            case container: job.request.container = named(containerNamed(value), value); break;
            case scale: job.request.scale = named(scaleNamed(value), value); break;
            case audioRate:
                // "128000,96000" adds two rates in order. A comma at the end adds nothing, but an
                // empty piece between two commas is refused by `whole`.
                for (std::string_view rest = value; !rest.empty();) {
                    const std::size_t comma = rest.find(',');
                    job.request.audioBitsPerSecond.push_back(whole(rest.substr(0, comma)));
                    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
                }
                break;
            case audioCopy: job.request.audioCopy = true; break;
            case overwrite: job.overwrite = true; break;
            case force: job.request.force = true; break;
            case dryRun: job.dryRun = true; break;
            case progress: job.progress = ProgressChoice::shown; break;
            case noProgress: job.progress = ProgressChoice::hidden; break;
            default: usage("an option not understood");
        }
    }
    // This has to come before `fillTheSize`, which divides by the duration.
    if (job.input.empty() || job.output.empty() || job.sizeBytes <= 0 ||
        job.facts.durationSeconds <= 0) {
        usage("-i IN, -o OUT, --duration and --size are needed");
    }
    // A rate of 0 stands for none given, so --video=0 also has the rate worked out.
    if (job.request.videoBitsPerSecond == 0) fillTheSize(job);
    const SystemCalls sys = posixSystemCalls();
    const EncodeOutcome outcome = encodeToSize(job, sys, environ, STDOUT_FILENO, STDERR_FILENO);
    // A failure's message goes to standard error and a success's to standard output, if there is
    // one. The engine's status becomes the program's own.
    if (outcome.status != 0) {
        writeDiagnostic(sys, STDERR_FILENO, outcome.message);
    } else if (!outcome.message.empty()) {
        const std::string line = outcome.message + "\n";
        writeAll(sys, STDOUT_FILENO, line.data(), line.size());
    }
    return outcome.status;
}
