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
#include "platform/named_file.h"

namespace {

using namespace bitrate;

Container containerOfName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    return containerNamed(extension).value_or(Container::none);
}

// The facts of the file named `path`, opened as the command line opens it.
MediaFacts probed(const SystemCalls& sys, const char* path) {
    const NamedFile file = openNamedFile(sys, path);
    if (!file.problem.empty()) throw MediaFileError{file.problem};
    try {
        const MediaFacts facts =
            probeMediaFile(sys, file.fd, static_cast<std::int64_t>(file.size), path);
        sys.close(file.fd);
        return facts;
    } catch (...) {
        sys.close(file.fd);
        throw;
    }
}

void describe(const SystemCalls& sys, const char* path) {
    const MediaFacts facts = probed(sys, path);
    std::vector<ContainerAudioTrack> audio;
    for (const AudioStreamFacts& a : facts.audio)
        audio.push_back({a.bitsPerSecond, a.sampleRate, a.samplesPerFrame});
    // The model takes the packets' bytes, which the file's size less the model's bytes for
    // it gives near enough for the model's thresholds.
    const Container container = containerOfName(path);
    ContainerFilm film{facts.seconds, facts.video.frames, audio, facts.fileBytes};
    film.fileBytes -= containerOverheadBytes(container, film);
    std::printf(
        "{\"file\": \"%s\", \"seconds\": %.6f, \"frames\": %lld, \"audio\": %zu, "
        "\"bytes\": %lld, \"model\": %lld}\n",
        path, static_cast<double>(facts.seconds.numerator) / facts.seconds.denominator,
        static_cast<long long>(facts.video.frames), facts.audio.size(),
        static_cast<long long>(facts.fileBytes),
        static_cast<long long>(containerOverheadBytes(container, film)));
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
            for (int n = 0; n < repeat; ++n) probed(sys, argv[i]);
        }
    } catch (const MediaFileError& error) {
        std::fprintf(stderr, "media_check: %s\n", error.problem.c_str());
        return 1;
    }
    return 0;
}
