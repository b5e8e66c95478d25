#pragma once
// What a media file tells of itself: its running time, its audio streams and its video
// frame, read through FFmpeg's demuxing library from a regular file that the caller opened,
// with nothing else opened on the file's behalf (no playlist entry, reference or nested
// file, no URL, no device). The file is only read: never written, never locked.
#include <cstdint>
#include <string>
#include <vector>

#include "base/rational.h"
#include "platform/system_calls.h"

namespace bitrate {

struct MediaLibrary;

// Where an audio stream's bit rate was read.
enum class BitRateSource : std::uint8_t {
    container,      // the stream's own rate, as the container gives it
    statisticsTag,  // its BPS (or BPS-<language>) tag, as mkvmerge writes
    packets,        // measured: its packets' sizes over its duration
};

struct AudioStreamFacts {
    std::string codec;        // the library's short name: "aac", "mp3", "ac3", "opus"
    int sampleRate = 0;       // samples a second
    int samplesPerFrame = 0;  // 0 for a codec whose frames vary (PCM, FLAC, Vorbis)
    Rational bitsPerSecond;   // exact: a measured rate is a fraction
    BitRateSource source = BitRateSource::container;
};

// The first video stream that is not an attached picture (cover art).
struct VideoFrameFacts {
    int width = 0;
    int height = 0;
    Rational framesPerSecond;  // the average frame rate
    std::int64_t frames = 0;   // the container's count, else counted, else time x rate
};

struct MediaFacts {
    Rational seconds;  // the container's duration, else the longest stream's
    std::vector<AudioStreamFacts> audio;
    VideoFrameFacts video;
    std::string format;          // the library's name of the container ("matroska,webm")
    std::int64_t fileBytes = 0;  // the file's size
    // Said of the file beside its facts: a header that declares more than the file holds.
    std::vector<std::string> warnings;
};

// A file that cannot be read as a film: `problem` says what is missing, without the file's
// name, which the caller writes before it.
struct MediaFileError {
    std::string problem;
};

// The facts of the media file open for reading on `fd`: a regular file of `bytes` bytes,
// opened under the one rule for named files (platform/named_file.h), which the caller
// closes. `name`, the name it was opened by, is only for the formats the library tells by
// their extension. Read through `library` (null: it could not be opened, which is the error
// naming its package), or the one the build found, opened on first use. Throws
// `MediaFileError`.
MediaFacts probeMediaFile(const SystemCalls& sys, const MediaLibrary* library, int fd,
                          std::int64_t bytes, const char* name);
MediaFacts probeMediaFile(const SystemCalls& sys, int fd, std::int64_t bytes, const char* name);

}  // namespace bitrate
