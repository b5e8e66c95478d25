#pragma once
// The bytes a container adds to the packets it holds, as FFmpeg's muxers write them: for
// AVI the chunk headers and the index entries, for Matroska and WebM the block and cluster
// headers and the cues, for MP4 the sample tables and the boxes around them. Each model is
// counted from the film's frames, its audio tracks' frames and its running time, in whole
// bytes; the manual page gives every constant and where it comes from.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/rational.h"

namespace bitrate {

enum class Container : std::uint8_t { none, avi, matroska, webm, mp4 };

// The containers by the names the command line gives them, in the order `--help` names them.
struct ContainerName {
    std::string_view name;
    Container container;
};
std::span<const ContainerName> containerNamesTable();

// The container named on the command line: avi, mkv, webm, mp4 or none.
std::optional<Container> containerNamed(std::string_view name);

// Audio given by its rate alone is taken as AAC at 48 kHz.
inline constexpr int assumedAudioSampleRate = 48000;
inline constexpr int assumedAudioSamplesPerFrame = 1024;

struct ContainerAudioTrack {
    Rational bitsPerSecond;
    int sampleRate = assumedAudioSampleRate;
    int samplesPerFrame = assumedAudioSamplesPerFrame;  // 0: not known, taken as AAC's
};

struct ContainerFilm {
    Rational seconds;              // the running time
    std::int64_t videoFrames = 0;  // the video's frames
    std::span<const ContainerAudioTrack> audio;
    std::int64_t fileBytes = 0;  // the bytes of its packets, the audio's and the video's
};

// The encoders' defaults the models take: a key frame every 250 frames, and, in MP4,
// B-frames (so that each frame has its own composition offset).
inline constexpr std::int64_t framesPerKeyFrame = 250;

// The bytes `container` adds to the packets of `film`; 0 for none.
std::int64_t containerOverheadBytes(Container container, const ContainerFilm& film);

}  // namespace bitrate
