#pragma once
// What a container's header says of a film, in the terms of FFmpeg's demuxing library: its
// duration and, stream by stream, what the library's stream would hold once the file is
// opened. The library fills it from its own streams; for MP4 and Matroska, the commonest
// films, our own readers fill it from the file's header alone, without loading the library
// (which costs more time and memory than the rest of a run), and leave to the library every
// file whose header holds anything they do not read as the library does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rational.h"
#include "platform/system_calls.h"

namespace bitrate {

enum class StreamKind : std::uint8_t { video, audio, other };

struct StreamHeader {
    StreamKind kind = StreamKind::other;
    bool picture = false;  // an attached picture (cover art)
    std::string codec;     // the library's short name: "aac", "mp3", "ac3", "opus"
    int sampleRate = 0;    // audio: samples a second
    int frameSize = 0;     // audio: samples a frame, where the header says (0: it does not)
    int width = 0;         // video: the frame
    int height = 0;
    Rational framesPerSecond{0, 1};         // video: the average rate; 0 where none is known
    Rational guessedFramesPerSecond{0, 1};  // the library's guess from the first time stamps
    std::int64_t bitRate = 0;               // the container's rate, bits a second; 0: none
    std::int64_t frames = 0;                // the container's count of packets; 0: none
    // The statistics tags, as mkvmerge writes them: BPS (or BPS-<language>) and
    // NUMBER_OF_FRAMES, where they hold a whole number.
    std::optional<std::int64_t> bitRateTag;
    std::optional<std::int64_t> frameCountTag;
    std::optional<Rational> seconds;  // the stream's own duration
    // What reading the packets found, where they were read: the rate, and the count.
    std::optional<Rational> measuredBitsPerSecond;
    std::optional<std::int64_t> countedFrames;
};

struct FileHeader {
    std::string format;               // the library's name: "mov,mp4,m4a,3gp,3g2,mj2"
    std::optional<Rational> seconds;  // the container's duration
    // The library guessed the duration from a bit rate: no running time at all.
    bool guessedDuration = false;
    std::vector<StreamHeader> streams;
};

// The bytes of the file, read at an offset through the descriptor; a read past the end, or
// one that fails, reads nothing.
struct FileBytes {
    const SystemCalls& sys;
    int fd;
    std::int64_t bytes;
    bool read(std::int64_t at, void* into, std::size_t count) const;
};

// The header of an MP4 (or QuickTime) file with its index (moov) and no fragments; none
// for any other file, and for one whose header holds what only the library reads as it does.
std::optional<FileHeader> readMp4Header(const FileBytes& file);

// The header of a Matroska or WebM file whose Info holds its duration; none otherwise.
std::optional<FileHeader> readMatroskaHeader(const FileBytes& file);

// Where a Matroska file's Segment declares that it ends: none where the file is no Matroska
// file or its Segment's size is unknown.
std::optional<std::int64_t> matroskaDeclaredEnd(const FileBytes& file);

// An MP4 (or QuickTime) file whose boxes, read from the start, hold no index: cut before
// its moov box, which the common muxers write at the end.
bool isMp4WithoutIndex(const FileBytes& file);

// The samples a frame of the codecs whose frames have one length, by the library's short
// name of the codec; 0 for the others.
int fixedSamplesPerFrame(std::string_view codec, int sampleRate);

}  // namespace bitrate
