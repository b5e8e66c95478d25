// Any bytes as a media file for our readers of MP4 and Matroska headers: no crash, no
// undefined behaviour, no read outside the file, and every header they give one the probe
// can take (its streams' figures in range).
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>

#include "platform/media_header.h"
#include "support/fake_system.h"

namespace {

using namespace bitrate;

void check(const std::optional<FileHeader>& header) {
    if (!header) return;
    if (!header->seconds || header->seconds->numerator <= 0 || header->seconds->denominator <= 0)
        __builtin_trap();
    for (const StreamHeader& s : header->streams) {
        if (s.kind == StreamKind::video &&
            (s.width <= 0 || s.height <= 0 || s.framesPerSecond.numerator <= 0 ||
             s.framesPerSecond.denominator <= 0))
            __builtin_trap();
        if (s.kind == StreamKind::audio && (s.sampleRate <= 0 || s.codec.empty() || s.bitRate < 0))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FakeSystem fake;
    fake.files["film"].contents.assign(reinterpret_cast<const char*>(data), size);
    const SystemCalls sys = fake.calls();
    const int fd = sys.open("film", O_RDONLY, 0);
    const FileBytes file{sys, fd, static_cast<std::int64_t>(size)};
    check(readMp4Header(file));
    check(readMatroskaHeader(file));
    if (const std::optional<std::int64_t> end = matroskaDeclaredEnd(file); end && *end < 0)
        __builtin_trap();
    isMp4WithoutIndex(file);
    sys.close(fd);
    return 0;
}
