// The probe and the container models on real files, for the scripts beside it: for each
// file, its facts, the model of the container its name ends in, and its size, as one line
// of JSON (`measure_containers.py`); with --repeat N, the probe alone N times over, timed
// from outside (`measure_probe.py`). Linked as bitrate is.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/container_overhead.h"
#include "platform/media_file.h"

namespace {

using namespace bitrate;

Container containerOfName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    return containerNamed(extension).value_or(Container::none);
}

void describe(const SystemCalls& sys, const char* path) {
    const MediaFacts facts = probeMediaFile(sys, path);
    std::vector<ContainerAudioTrack> audio;
    for (const AudioStreamFacts& a : facts.audio)
        audio.push_back({a.bitsPerSecond, a.sampleRate, a.samplesPerFrame});
    const ContainerFilm film{facts.seconds, facts.video.frames, audio, facts.fileBytes};
    std::printf(
        "{\"file\": \"%s\", \"seconds\": %.6f, \"frames\": %lld, \"audio\": %zu, "
        "\"bytes\": %lld, \"model\": %lld}\n",
        path, static_cast<double>(facts.seconds.numerator) / facts.seconds.denominator,
        static_cast<long long>(facts.video.frames), facts.audio.size(),
        static_cast<long long>(facts.fileBytes),
        static_cast<long long>(containerOverheadBytes(containerOfName(path), film)));
}

}  // namespace

int main(int argc, char** argv) {
    const SystemCalls sys = posixSystemCalls();
    int first = 1, repeat = 0;
    if (argc > 2 && std::strcmp(argv[1], "--repeat") == 0) {
        repeat = std::atoi(argv[2]);
        first = 3;
    }
    try {
        for (int i = first; i < argc; ++i) {
            if (repeat == 0) describe(sys, argv[i]);
            for (int n = 0; n < repeat; ++n) probeMediaFile(sys, argv[i]);
        }
    } catch (const MediaFileError& error) {
        std::fprintf(stderr, "media_check: %s\n", error.problem.c_str());
        return 1;
    }
    return 0;
}
