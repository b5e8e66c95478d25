#include "calculator/container_overhead.h"

#include <algorithm>
#include <vector>

#include "base/uint128.h"

namespace bitrate {
namespace {

// ceil(a / b) for a >= 0, b > 0.
std::int64_t ceilDivide(UInt128 a, UInt128 b) { return static_cast<std::int64_t>((a + b - 1) / b); }

// What the models read of a track: its packets and their bytes.
struct TrackPackets {
    std::int64_t packets = 0;
    std::int64_t bytes = 0;
};

// An audio track's frames over the running time (its samples a frame over its sample rate,
// rounded up: the last frame is whole), and its bytes at its rate.
TrackPackets audioPackets(const ContainerFilm& film, const ContainerAudioTrack& track) {
    const Rational& t = film.seconds;
    const int samplesPerFrame =
        track.samplesPerFrame > 0 ? track.samplesPerFrame : assumedAudioSamplesPerFrame;
    TrackPackets p;
    if (t.numerator <= 0 || t.denominator <= 0 || track.sampleRate <= 0) return p;
    p.packets =
        ceilDivide(static_cast<UInt128>(t.numerator) * static_cast<UInt128>(track.sampleRate),
                   static_cast<UInt128>(t.denominator) * static_cast<UInt128>(samplesPerFrame));
    const Rational& r = track.bitsPerSecond;
    if (r.numerator > 0 && r.denominator > 0)
        p.bytes =
            static_cast<std::int64_t>(static_cast<UInt128>(r.numerator) * t.numerator /
                                      (static_cast<UInt128>(r.denominator) * t.denominator * 8));
    return p;
}

// The film's tracks: the video first, its bytes what the file leaves after the audio.
std::vector<TrackPackets> tracksOf(const ContainerFilm& film) {
    std::vector<TrackPackets> tracks(1);
    std::int64_t audioBytes = 0;
    for (const ContainerAudioTrack& track : film.audio) {
        tracks.push_back(audioPackets(film, track));
        audioBytes += tracks.back().bytes;
    }
    tracks[0] = {film.videoFrames, std::max<std::int64_t>(film.fileBytes - audioBytes, 0)};
    return tracks;
}

std::int64_t averagePacket(const TrackPackets& t) {
    return t.packets > 0 ? t.bytes / t.packets : 0;
}

// The bytes of an unsigned integer as EBML and MP4 write one: the fewest that hold it.
std::int64_t unsignedBytes(std::int64_t value) {
    std::int64_t bytes = 1;
    while (bytes < 8 && value >> (8 * bytes) != 0) ++bytes;
    return bytes;
}

// The bytes of an EBML element size: 7 bits a byte, all ones reserved.
std::int64_t ebmlSizeBytes(std::int64_t size) {
    std::int64_t bytes = 1;
    while (bytes < 8 && size >= (std::int64_t{1} << (7 * bytes)) - 1) ++bytes;
    return bytes;
}

// AVI (FFmpeg's avienc): every packet a chunk of an 8-byte header and its data padded to an
// even size (half a byte on average), and an entry in the index: 16 bytes in idx1, which
// covers the first RIFF part alone, and, where the file is more than one part (each at most
// 1 GiB), 8 bytes in the OpenDML index of its part (ix##, 32 bytes a stream a part), each
// later part opened by a RIFF AVIX and a LIST movi header of 24 bytes. The header: 1,568
// bytes (RIFF, hdrl, avih, odml, the 1,016-byte JUNK, movi, idx1), 4,328 for the video
// stream (strl, strh, strf, vprp and the 4,120-byte super index reserved in a JUNK chunk),
// 4,242 for each audio stream.
std::int64_t aviOverhead(const ContainerFilm& film) {
    const std::vector<TrackPackets> tracks = tracksOf(film);
    constexpr std::int64_t partBytes = std::int64_t{1} << 30;
    std::int64_t chunks = 0, bytes = 0;
    for (const TrackPackets& t : tracks) {
        chunks += t.packets;
        bytes += t.bytes;
    }
    const std::int64_t streams = static_cast<std::int64_t>(tracks.size());
    std::int64_t overhead = 1568 + 4328 + 4242 * (streams - 1);
    overhead += chunks * 8 + chunks / 2;
    const std::int64_t whole = bytes + chunks * 8;
    if (whole <= partBytes) return overhead + chunks * 16;
    // The chunks of the first part keep their idx1 entries; every chunk has an ix## entry.
    const std::int64_t parts = ceilDivide(static_cast<UInt128>(whole), partBytes);
    const std::int64_t firstPartChunks =
        static_cast<std::int64_t>(static_cast<UInt128>(chunks) * partBytes / whole);
    return overhead + firstPartChunks * 16 + chunks * 8 + parts * streams * 32 + (parts - 1) * 24;
}

// Matroska and WebM (FFmpeg's matroskaenc): every packet a SimpleBlock of an ID, its size,
// the track number, a 16-bit time and the flags (5 bytes and the size's); a cluster begins
// after 5 seconds, after 5 MiB, and at a key frame once it holds 4 KiB (so with a key frame
// every K seconds, ceil(K / 5) clusters a key frame's group), each with its ID, size,
// time stamp and, in Matroska but not WebM, a CRC-32 element; a cue point a video key frame
// (22 bytes: its time, track, cluster position and position in the cluster). The header,
// tracks, tags and cues' own elements: 360 bytes, 150 the video track, 110 an audio track.
std::int64_t matroskaOverhead(const ContainerFilm& film, bool crc) {
    const std::vector<TrackPackets> tracks = tracksOf(film);
    std::int64_t overhead = 360 + 150 + 110 * static_cast<std::int64_t>(tracks.size() - 1);
    std::int64_t bytes = 0;
    for (const TrackPackets& t : tracks) {
        overhead += t.packets * (5 + ebmlSizeBytes(averagePacket(t) + 4));
        bytes += t.bytes;
    }
    const std::int64_t frames = std::max<std::int64_t>(film.videoFrames, 1);
    const Rational& t = film.seconds;
    const std::int64_t keyFrames = ceilDivide(static_cast<UInt128>(frames), framesPerKeyFrame);
    // 250 frames last 250 x seconds / frames; clusters of 5 s in each.
    const std::int64_t perKeyFrame = std::max<std::int64_t>(
        ceilDivide(static_cast<UInt128>(std::max<std::int64_t>(t.numerator, 0)) * framesPerKeyFrame,
                   static_cast<UInt128>(std::max<std::int64_t>(t.denominator, 1)) * 5 *
                       static_cast<UInt128>(frames)),
        1);
    constexpr std::int64_t clusterLimit = std::int64_t{5} * 1024 * 1024;
    const std::int64_t clusters =
        std::max(keyFrames * perKeyFrame, ceilDivide(static_cast<UInt128>(bytes), clusterLimit));
    const std::int64_t milliseconds = t.denominator > 0 ? t.numerator * 1000 / t.denominator : 0;
    const std::int64_t clusterBytes = bytes / std::max<std::int64_t>(clusters, 1);
    overhead += clusters *
                (4 + ebmlSizeBytes(clusterBytes) + 2 + unsignedBytes(milliseconds) + (crc ? 6 : 0));
    overhead += keyFrames * 22;
    return overhead;
}

// MP4 (FFmpeg's movenc, the index at the end): per sample 4 bytes in stsz, per video sample
// 8 in ctts (B-frames give nearly every frame its own composition offset), per key frame 4
// in stss; per chunk 4 in stco (8 in co64 beyond 4 GiB), a chunk being a run of one track's
// samples between the others' (the muxer interleaves by time), and 12 in stsc for each
// change of the samples a chunk holds. The boxes: 225 bytes for the file (ftyp, free, mdat,
// moov, mvhd, udta), 603 the video track (tkhd, edts, mdhd, hdlr, vmhd, dinf, stsd with its
// avcC, and the tables' own headers), 545 an audio track (the same with smhd, an esds and
// the AAC roll group, sgpd and sbgp).
std::int64_t mp4Overhead(const ContainerFilm& film) {
    const std::vector<TrackPackets> tracks = tracksOf(film);
    std::int64_t all = 0, bytes = 0;
    for (const TrackPackets& t : tracks) {
        all += t.packets;
        bytes += t.bytes;
    }
    const std::int64_t offsetBytes = bytes > (std::int64_t{1} << 32) ? 8 : 4;
    // One track's run is cut at 1 MiB.
    constexpr std::int64_t chunkLimit = std::int64_t{1024} * 1024;
    std::int64_t overhead = 225 + 603 + 545 * static_cast<std::int64_t>(tracks.size() - 1);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TrackPackets& t = tracks[i];
        if (t.packets == 0) continue;
        // A track's samples are cut into runs by the others' samples between them.
        const std::int64_t others = all - t.packets;
        std::int64_t chunks = others > 0 ? std::min(t.packets, others) : 1;
        chunks = std::max(chunks, ceilDivide(static_cast<UInt128>(t.bytes), chunkLimit));
        // Runs of n and n + 1 samples in turn: two stsc entries a change.
        const std::int64_t rest = t.packets % chunks;
        const std::int64_t changes = 2 * std::min(rest, chunks - rest);
        overhead += t.packets * 4 + chunks * offsetBytes + changes * 12;
        if (i == 0) {
            overhead += t.packets * 8;                                                       // ctts
            overhead += ceilDivide(static_cast<UInt128>(t.packets), framesPerKeyFrame) * 4;  // stss
        }
    }
    return overhead;
}

}  // namespace

// clang-format off
constexpr ContainerName names[] = {
    {"avi", Container::avi}, {"mkv", Container::matroska}, {"webm", Container::webm},
    {"mp4", Container::mp4}, {"none", Container::none},
};
// clang-format on

std::span<const ContainerName> containerNamesTable() { return names; }

std::optional<Container> containerNamed(std::string_view name) {
    for (const ContainerName& entry : names)
        if (entry.name == name) return entry.container;
    return std::nullopt;
}

std::int64_t containerOverheadBytes(Container container, const ContainerFilm& film) {
    switch (container) {
        case Container::none: return 0;
        case Container::avi: return aviOverhead(film);
        case Container::matroska: return matroskaOverhead(film, true);
        case Container::webm: return matroskaOverhead(film, false);
        case Container::mp4: return mp4Overhead(film);
    }
    return 0;
}

}  // namespace bitrate
