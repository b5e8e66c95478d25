#include "platform/media_header.h"

#include <string_view>

namespace bitrate {

int fixedSamplesPerFrame(std::string_view codec, int sampleRate) {
    // clang-format off
    constexpr struct { std::string_view codec; int samples; } frames[] = {
        {"aac", 1024}, {"mp2", 1152}, {"mp1", 384}, {"ac3", 1536}, {"eac3", 1536},
        {"opus", 960},  // 20 ms, the encoders' default
        {"dts", 512},
    };
    // clang-format on
    if (codec == "mp3") return sampleRate >= 32000 ? 1152 : 576;  // MPEG-1, else 2 and 2.5
    for (const auto& entry : frames)
        if (entry.codec == codec) return entry.samples;
    return 0;
}

}  // namespace bitrate
