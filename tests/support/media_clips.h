#pragma once
// Media clips that a test makes for itself with FFmpeg's generated sources (testsrc2, sine,
// anoisesrc), in a folder of its own that goes when the test ends: no media file is kept
// in the tree. The ffmpeg and ffprobe programs of the build machine make and read them,
// also where the tests run under an emulator.
#include <cstdint>
#include <map>
#include <string>

#include "platform/media_file.h"

namespace bitrate {

// Whether ffmpeg and ffprobe are on the PATH; a test that needs them skips without.
bool mediaToolsInstalled();
#define SKIP_WITHOUT_MEDIA_TOOLS()                                                   \
    if (!::bitrate::mediaToolsInstalled())                                           \
    GTEST_SKIP() << "ffmpeg and ffprobe are not installed (tools/dependencies test " \
                    "installs them)"

class ClipFolder {
public:
    ClipFolder();
    ~ClipFolder();
    ClipFolder(const ClipFolder&) = delete;
    ClipFolder& operator=(const ClipFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& name) const { return path_ + "/" + name; }
    // Runs `ffmpeg -y ARGUMENTS OUTPUT` with the output `name` in the folder; the path
    // made, or empty with the tool's own words in `failure()`.
    std::string make(const std::string& name, const std::string& arguments);
    // A capture written to a pipe, as a live recording is: a Matroska file that declares no
    // running time anywhere. The path made, or empty as `make` says.
    std::string makeLiveCapture(const std::string& name);
    const std::string& failure() const { return failure_; }

private:
    std::string path_;
    std::string failure_;
};

// The inputs of a clip: `seconds` of a moving test picture of `size` at `rate` frames a
// second, then `audioTracks` tones (sine, then noise, in turn) at `sampleRate`.
std::string generatedInputs(double seconds, int audioTracks, const std::string& size = "160x120",
                            const std::string& rate = "25", int sampleRate = 48000);

// What ffprobe says of a file, in its flat form: "format.duration", "streams.stream.1.bit_rate",
// "streams.stream.0.tags.BPS", ... (quotes taken off).
std::map<std::string, std::string> probedByFfprobe(const std::string& path);

// The packets of the streams of a file as ffprobe reads them: per stream, their bytes, their
// count and the span of their time stamps (first to last end) in seconds.
struct ProbedPackets {
    std::int64_t bytes = 0;
    std::int64_t packets = 0;
    double seconds = 0;
};
std::map<int, ProbedPackets> packetsByFfprobe(const std::string& path);

// The facts of the file at `path`, opened as the command line opens a file it names, through
// `library` (the build's, opened when needed, where none is given). A problem of the opening
// or of the probe is thrown as a MediaFileError.
MediaFacts probedFile(const SystemCalls& sys, const std::string& path);
MediaFacts probedFile(const SystemCalls& sys, const std::string& path, const MediaLibrary* library);

}  // namespace bitrate
