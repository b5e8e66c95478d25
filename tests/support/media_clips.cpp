/*
 * Makes short media clips with ffmpeg in a temporary folder and reads files back in two ways,
 * through ffprobe and through the program's own probe, so that tests can compare the results. A
 * `ClipFolder` owns its folder from construction to destruction, so clip paths are good only while
 * it lives. The ffprobe functions parse the tool's text into maps, while the `probedFile`
 * overloads open the file, pass it to the probe and close it again.
 */
#include "support/media_clips.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "platform/named_file.h"
#include "support/outside_tools.h"

namespace bitrate {

bool mediaToolsInstalled() {
    return !installedProgram("ffmpeg").empty() && !installedProgram("ffprobe").empty();
}

// An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the Xs in the buffer itself, so
// `pattern` holds the real path afterwards. When it fails, the throw leaves the object unbuilt and
// the destructor, with its rm -rf, does not run.
ClipFolder::ClipFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
        "/bitrate-clips.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = pattern;
}

ClipFolder::~ClipFolder() { runTool("rm -rf " + shellQuoted(path_)); }

// `arguments` goes to the shell unquoted so that it splits into separate options; a caller must
// quote whatever needs it. On failure the result is an empty path and `failure_` keeps the
// command's arguments and output.
std::string ClipFolder::make(const std::string& name, const std::string& arguments) {
    const std::string out = pathOf(name);
    // -bitexact keeps the library's version out of the files, so that a clip's bytes are
    // the same from one run to the next.
    const ToolResult made = runTool("ffmpeg -nostdin -v error -y " + arguments +
                                    " -fflags +bitexact " + shellQuoted(out));
    if (made.status != 0) {
        failure_ = "ffmpeg " + arguments + ": " + made.output;
        return "";
    }
    return out;
}

std::string ClipFolder::makeLiveCapture(const std::string& name) {
    const std::string out = pathOf(name);
    // Output to "-" goes through ffmpeg's pipe protocol, which cannot seek, so the Matroska writer
    // cannot go back to fill in the length. The 20 frames at 25 a second make 0.8 seconds.
    const ToolResult made = runTool(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 20 "
        "-c:v libx264 -preset ultrafast -f matroska - > " +
        shellQuoted(out));
    if (made.status != 0) {
        failure_ = "ffmpeg to a pipe: " + made.output;
        return "";
    }
    return out;
}

std::string generatedInputs(double seconds, int audioTracks, const std::string& size,
                            const std::string& rate, int sampleRate) {
    std::ostringstream in;
    in << "-f lavfi -i testsrc2=size=" << size << ":rate=" << rate << ":duration=" << seconds;
    for (int track = 0; track < audioTracks; ++track) {
        // Even tracks are tones of different pitch and odd ones noise, so neighbouring tracks
        // differ: track 0 is 440 Hz, track 1 noise, track 2 880 Hz.
        if (track % 2 == 0) {
            in << " -f lavfi -i sine=frequency=" << 220 * (track + 2)
               << ":sample_rate=" << sampleRate << ":duration=" << seconds;
        } else {
            in << " -f lavfi -i anoisesrc=amplitude=0.2:sample_rate=" << sampleRate
               << ":duration=" << seconds;
        }
    }
    // Input 0 is the picture, so the inputs run up to and including `audioTracks`. Without the
    // maps ffmpeg would pick a single audio stream and drop the others.
    for (int input = 0; input <= audioTracks; ++input) in << " -map " << input;
    return in.str();
}

namespace {

// "key=value" or "key="value"" lines, as ffprobe's flat and compact forms write them.
void addField(std::map<std::string, std::string>& fields, const std::string& field) {
    // Only the first equals sign splits, so a value may contain more of them. A line without one
    // is ignored, and a repeated key keeps its last value.
    const std::size_t equals = field.find('=');
    if (equals == std::string::npos) return;
    std::string value = field.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    fields[field.substr(0, equals)] = value;
}

}  // namespace

std::map<std::string, std::string> probedByFfprobe(const std::string& path) {
    const ToolResult probed =
        runTool("ffprobe -v error -show_format -show_streams -of flat " + shellQuoted(path));
    std::map<std::string, std::string> fields;
    std::istringstream lines(probed.output);
    for (std::string line; std::getline(lines, line);) addField(fields, line);
    return fields;
}

std::map<int, ProbedPackets> packetsByFfprobe(const std::string& path) {
    const ToolResult probed = runTool(
        "ffprobe -v error -show_entries packet=stream_index,pts_time,dts_time,duration_time,size "
        "-of compact=p=0 " +
        shellQuoted(path));
    struct Span {
        // The span starts inside out, so the first timed packet sets both ends.
        double first = 1e300, end = -1e300;
    };
    std::map<int, ProbedPackets> streams;
    std::map<int, Span> spans;
    std::istringstream lines(probed.output);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) addField(fields, part);
        if (fields.count("stream_index") == 0) continue;
        const int index = std::stoi(fields["stream_index"]);
        ProbedPackets& p = streams[index];
        p.bytes += std::stoll(fields["size"]);
        ++p.packets;
        const std::string at =
            fields["pts_time"] != "N/A" ? fields["pts_time"] : fields["dts_time"];
        // A packet without any time still counts in `bytes` and `packets`; it only leaves the span
        // alone.
        if (at == "N/A" || at.empty()) continue;
        const double start = std::stod(at);
        const double length =
            fields["duration_time"] != "N/A" ? std::stod(fields["duration_time"]) : 0;
        Span& s = spans[index];
        // Packets come in decoding order, so their times may step back: starts of 0, 0.08 and
        // 0.04, each 0.04 long, give a span from 0 to 0.12. Taking the first and last packet would
        // give 0.08.
        s.first = std::min(s.first, start);
        s.end = std::max(s.end, start + length);
    }
    // A stream without a timed packet has no span and keeps the `seconds` it was created with.
    for (auto& [index, p] : streams)
        if (spans.count(index) != 0) p.seconds = spans[index].end - spans[index].first;
    return streams;
}

namespace {

template <typename Probe>
MediaFacts opened(const SystemCalls& sys, const std::string& path, Probe probe) {
    const NamedFile file = openNamedFile(sys, path);
    if (!file.problem.empty()) throw MediaFileError{file.problem};
    // The destructor closes the file after the probe has returned or thrown. It is set up only
    // once the open is known to have worked, and `probe` must not keep the fd beyond its call.
    struct Closing {
        const SystemCalls& sys;
        int fd;
        ~Closing() { sys.close(fd); }
    } closing{sys, file.fd};
    return probe(file.fd, static_cast<std::int64_t>(file.size));
}

}  // namespace

MediaFacts probedFile(const SystemCalls& sys, const std::string& path) {
    return opened(sys, path, [&](int fd, std::int64_t bytes) {
        return probeMediaFile(sys, fd, bytes, path.c_str());
    });
}

MediaFacts probedFile(const SystemCalls& sys, const std::string& path,
                      const MediaLibrary* library) {
    return opened(sys, path, [&](int fd, std::int64_t bytes) {
        return probeMediaFile(sys, library, fd, bytes, path.c_str());
    });
}

}  // namespace bitrate
