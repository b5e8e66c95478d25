#include "platform/media_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/media_library.h"

namespace bitrate {
namespace {

[[noreturn]] void refuse(std::string problem) { throw MediaFileError{std::move(problem)}; }

// What the library's streams hold of a film: the container's duration and, stream by
// stream, what the facts are chosen from.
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

// The bytes of the file, read at an offset through the descriptor, for what the library
// does not say: a read past the end, or one that fails, reads nothing.
struct FileBytes {
    const SystemCalls& sys;
    int fd;
    std::int64_t bytes;
    bool read(std::int64_t at, void* into, std::size_t count) const {
        return at >= 0 && count <= static_cast<std::uint64_t>(INT64_MAX) &&
               static_cast<std::int64_t>(count) <= bytes - at &&
               readAtRetrying(sys, fd, into, count, static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(count);
    }
};

// 1. The library reads the file through our descriptor, never by its name.
struct FileInput {
    const SystemCalls* sys;
    int fd;
    std::int64_t bytes;
    std::int64_t position = 0;
};

int readInput(void* opaque, std::uint8_t* buffer, int size) {
    FileInput& in = *static_cast<FileInput*>(opaque);
    const ssize_t got = readAtRetrying(*in.sys, in.fd, buffer, static_cast<std::size_t>(size),
                                       static_cast<off_t>(in.position));
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    in.position += got;
    return static_cast<int>(got);
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    FileInput& in = *static_cast<FileInput*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) return in.bytes;
    std::int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = in.position + offset; break;
        case SEEK_END: to = in.bytes + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    in.position = to;
    return to;
}

// A demuxer that would open another resource named inside the file (a playlist's segment,
// a reference, a nested file) is refused, and the refusal noted for the message.
int refuseNestedOpen(AVFormatContext* context, AVIOContext**, const char*, int, AVDictionary**) {
    if (context->opaque != nullptr) *static_cast<bool*>(context->opaque) = true;
    return AVERROR(EPERM);
}

constexpr const char* namesOtherResources =
    "names other files or URLs to read (a playlist or a list), which are never opened";

// Everything the library gave out, given back on every path.
struct LibrarySession {
    const MediaLibrary& library;
    FileInput input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    AVPacket* packet = nullptr;
    bool refusedNestedOpen = false;
    bool readStreamInfo = false;               // the library read packets for what the header lacks
    std::vector<std::int64_t> headerBitRates;  // each stream's rate as the header gave it

    LibrarySession(const MediaLibrary& l, FileInput in) : library(l), input(in) {}
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;
    ~LibrarySession() {
        if (packet != nullptr) library.freePacket(&packet);
        if (format != nullptr) library.closeInput(&format);
        if (options != nullptr) library.freeDictionary(&options);
        if (io != nullptr) {
            // The library may have replaced the buffer it was given.
            library.release(io->buffer);
            library.freeInput(&io);
        }
    }
};

std::string libraryError(const MediaLibrary& library, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    library.errorText(error, text, sizeof text);
    return text;
}

// 2. What the library's streams hold, as a file's header. Where the header alone says too
// little (an MPEG-TS names its streams only in its packets, a stream lacks its frame size
// or sample rate), the library reads on and decodes a few packets. Only then: it costs
// decoders and reading.
bool headerSuffices(const FileHeader& header) {
    if (header.streams.empty()) return false;
    for (const StreamHeader& stream : header.streams) {
        if (stream.kind == StreamKind::video && !stream.picture &&
            (stream.width <= 0 || stream.height <= 0 || stream.framesPerSecond.numerator <= 0))
            return false;
        if (stream.kind == StreamKind::audio && (stream.sampleRate <= 0 || stream.codec.empty()))
            return false;
    }
    return true;
}

// A whole number of a tag's text, as the statistics tags hold them; none for anything else.
std::optional<std::int64_t> wholeNumber(const char* text) {
    const std::string_view digits = text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return value;
}

// A statistics tag of the stream, `name` or `name-<language>`.
std::optional<std::int64_t> statisticsTag(const MediaLibrary& l, const AVStream& stream,
                                          std::string_view name) {
    const AVDictionaryEntry* entry = nullptr;
    const std::string key(name);
    while ((entry = l.dictionaryEntry(stream.metadata, key.c_str(), entry,
                                      AV_DICT_IGNORE_SUFFIX | AV_DICT_MATCH_CASE)) != nullptr) {
        const std::string_view found = entry->key;
        if (found == name || found[name.size()] == '-') {
            if (const std::optional<std::int64_t> value = wholeNumber(entry->value)) return value;
        }
    }
    return std::nullopt;
}

std::optional<Rational> streamSeconds(const AVStream& stream) {
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0 || stream.time_base.num <= 0 ||
        stream.time_base.den <= 0)
        return std::nullopt;
    return reducedFraction(WideInteger{stream.duration} * stream.time_base.num,
                           stream.time_base.den);
}

FileHeader headerOfLibrary(const LibrarySession& s) {
    const MediaLibrary& l = s.library;
    const AVFormatContext& format = *s.format;
    FileHeader header;
    header.format = format.iformat->name;
    // A duration the library guessed from a bit rate is no running time.
    header.guessedDuration =
        s.readStreamInfo && format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        header.seconds = reducedFraction(format.duration, AV_TIME_BASE);
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const AVCodecParameters& p = *stream.codecpar;
        StreamHeader h;
        h.kind = p.codec_type == AVMEDIA_TYPE_VIDEO   ? StreamKind::video
                 : p.codec_type == AVMEDIA_TYPE_AUDIO ? StreamKind::audio
                                                      : StreamKind::other;
        h.picture = (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (p.codec_id != AV_CODEC_ID_NONE) h.codec = l.codecName(p.codec_id);
        h.sampleRate = p.sample_rate;
        h.frameSize = p.frame_size;
        h.width = p.width;
        h.height = p.height;
        if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0)
            h.framesPerSecond =
                reducedFraction(stream.avg_frame_rate.num, stream.avg_frame_rate.den);
        if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0)
            h.guessedFramesPerSecond =
                reducedFraction(stream.r_frame_rate.num, stream.r_frame_rate.den);
        // A rate the library finds only by reading on is its estimate from a few packets.
        h.bitRate = i < s.headerBitRates.size() ? s.headerBitRates[i] : 0;
        h.frames = stream.nb_frames;
        h.bitRateTag = statisticsTag(l, stream, "BPS");
        h.frameCountTag = statisticsTag(l, stream, "NUMBER_OF_FRAMES");
        h.seconds = streamSeconds(stream);
        header.streams.push_back(std::move(h));
    }
    return header;
}

// The containers whose first bytes name them are opened by their own demuxer: the library's
// probe would run every demuxer's check of those bytes (and bring some 2 MiB of its code
// into memory) to find what they already say. Each with the options of its demuxer that
// spare what the facts do not need.
struct Signature {
    std::int64_t at = 0;
    std::string_view bytes;  // empty: any file
};

struct KnownContainer {
    Signature first, second;
    const char* demuxer;
    const char* option = nullptr;  // one of the demuxer's, and its value
    const char* value = nullptr;
    // The demuxer seeks only to read an index, which gives nothing but the rates of the
    // streams whose header has none: the file is opened as one that cannot seek, and again
    // as one that can where an audio stream's rate is missing.
    bool seeksForRatesAlone = false;
};

// clang-format off
constexpr KnownContainer knownContainers[] = {
    // An MP4's edit lists (an AAC encoder's priming, the delay of B-frames) shift the time
    // stamps, without the index of every sample built a second time (10 MiB for a two-hour
    // film); no fact moves.
    {{4, "ftyp"}, {}, "mov", "advanced_editlist", "0"},
    {{0, "\x1A\x45\xDF\xA3"}, {}, "matroska"},
    // An AVI's index, at the file's end, has an entry a frame and a chunk of audio (9 MiB
    // and 40 ms for a two-hour film).
    {{0, "RIFF"}, {8, "AVI "}, "avi", nullptr, nullptr, true},
};
// clang-format on

bool hasSignature(const FileBytes& file, const Signature& signature) {
    if (signature.bytes.empty()) return true;
    unsigned char found[8];
    return signature.bytes.size() <= sizeof found &&
           file.read(signature.at, found, signature.bytes.size()) &&
           std::memcmp(found, signature.bytes.data(), signature.bytes.size()) == 0;
}

const KnownContainer* knownContainerOf(const FileBytes& file) {
    for (const KnownContainer& c : knownContainers)
        if (hasSignature(file, c.first) && hasSignature(file, c.second)) return &c;
    return nullptr;
}

void openInLibrary(LibrarySession& s, const char* path, const KnownContainer* known, bool seeking) {
    const MediaLibrary& l = s.library;
    constexpr int bufferBytes = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(l.allocate(bufferBytes));
    if (buffer == nullptr) refuse("cannot be read: out of memory");
    s.io = l.allocateInput(buffer, bufferBytes, 0, &s.input, readInput, nullptr, seekInput);
    if (s.io == nullptr) {
        l.release(buffer);
        refuse("cannot be read: out of memory");
    }
    if (!seeking) s.io->seekable = 0;
    s.format = l.allocateFormat();
    if (s.format == nullptr) refuse("cannot be read: out of memory");
    s.format->pb = s.io;
    s.format->io_open = refuseNestedOpen;
    s.format->opaque = &s.refusedNestedOpen;
    // The demuxers that open nested files by their name (a concatenation list) go through
    // the protocols, of which none is allowed: the file itself is read through `io`.
    l.setDictionaryEntry(&s.options, "protocol_whitelist", "none", 0);
    const AVInputFormat* demuxer = nullptr;
    if (known != nullptr) {
        demuxer = l.findFormat(known->demuxer);
        if (known->option != nullptr)
            l.setDictionaryEntry(&s.options, known->option, known->value, 0);
    }
    // The name is only for the formats the library tells by their extension.
    const int opened = l.openInput(&s.format, path, demuxer, &s.options);
    if (opened < 0) {
        s.format = nullptr;  // freed by the library
        if (s.refusedNestedOpen) refuse(namesOtherResources);
        throw MediaFileError{"is not a media file FFmpeg can read (" + libraryError(l, opened) +
                             ")"};
    }
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        s.headerBitRates.push_back(s.format->streams[i]->codecpar->bit_rate);
    // The library reads a text file as a picture of its characters (ANSI art).
    if (std::string_view(s.format->iformat->name) == "tty")
        refuse("is a text file, not a media file");
    if ((s.format->ctx_flags & AVFMTCTX_NOHEADER) == 0 && headerSuffices(headerOfLibrary(s)))
        return;
    s.readStreamInfo = true;
    const int found = l.findStreamInfo(s.format, nullptr);
    if (s.refusedNestedOpen) refuse(namesOtherResources);
    if (found < 0) refuse("has streams FFmpeg cannot read (" + libraryError(l, found) + ")");
}

// 3. What the packets measured: an audio stream's bytes and time span, the video's count.
struct PacketCount {
    std::int64_t bytes = 0;
    std::int64_t packets = 0;
    std::int64_t first = AV_NOPTS_VALUE;  // the earliest time stamp
    std::int64_t last = AV_NOPTS_VALUE;   // the latest, and the duration of its packet
    std::int64_t lastDuration = 0;
};

// The time the packets cover, in the stream's ticks: from the first to the end of the last.
// A demuxer that gives no packet durations (Matroska's audio blocks) has the last one last
// as long as the packets' average.
std::optional<Rational> packetSpan(const PacketCount& c) {
    if (c.first == AV_NOPTS_VALUE || c.last <= c.first) return std::nullopt;
    const WideInteger between = WideInteger{c.last} - c.first;
    if (c.lastDuration > 0) return reducedFraction(between + c.lastDuration, 1);
    return reducedFraction(between * c.packets, c.packets - 1);
}

// Reads the file once, through every packet of the streams marked; the others are
// discarded by the demuxer.
std::vector<PacketCount> countPackets(LibrarySession& s, const std::vector<bool>& wanted) {
    const MediaLibrary& l = s.library;
    AVFormatContext& format = *s.format;
    std::vector<PacketCount> counts(format.nb_streams);
    for (unsigned i = 0; i < format.nb_streams; ++i)
        format.streams[i]->discard = wanted[i] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    s.packet = l.allocatePacket();
    if (s.packet == nullptr) refuse("cannot be read: out of memory");
    for (;;) {
        const int got = l.readPacket(&format, s.packet);
        if (got == AVERROR_EOF) break;
        if (got < 0) refuse("cannot be read to its end (" + libraryError(l, got) + ")");
        const AVPacket& p = *s.packet;
        if (p.stream_index >= 0 && static_cast<unsigned>(p.stream_index) < counts.size() &&
            wanted[static_cast<unsigned>(p.stream_index)]) {
            PacketCount& c = counts[static_cast<unsigned>(p.stream_index)];
            c.bytes += p.size;
            ++c.packets;
            const std::int64_t at = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
            if (at != AV_NOPTS_VALUE) {
                if (c.first == AV_NOPTS_VALUE || at < c.first) c.first = at;
                if (c.last == AV_NOPTS_VALUE || at >= c.last) {
                    c.last = at;
                    c.lastDuration = p.duration;
                }
            }
        }
        l.unreferencePacket(s.packet);
    }
    return counts;
}

// 4. The film in the header: its video stream and its running time, or why it has none.
struct Film {
    std::size_t video = 0;  // the first video stream that is not cover art
    Rational seconds;       // the container's duration, else the longest stream's
};

bool isLonger(const Rational& a, const Rational& b) {
    return WideInteger{a.numerator} * b.denominator > WideInteger{b.numerator} * a.denominator;
}

Film filmOf(const FileHeader& header) {
    Film film;
    const auto video = std::find_if(header.streams.begin(), header.streams.end(), [](auto& s) {
        return s.kind == StreamKind::video && !s.picture;
    });
    if (video == header.streams.end()) refuse("has no video stream");
    film.video = static_cast<std::size_t>(video - header.streams.begin());
    std::optional<Rational> seconds;
    if (!header.guessedDuration) seconds = header.seconds;
    for (const StreamHeader& stream : header.streams) {
        if (header.guessedDuration || header.seconds) break;
        const bool filmStream = stream.kind == StreamKind::audio ||
                                (stream.kind == StreamKind::video && !stream.picture);
        if (filmStream && stream.seconds && (!seconds || isLonger(*stream.seconds, *seconds)))
            seconds = stream.seconds;
    }
    if (!seconds) refuse("declares no running time (a live capture, or a stream never finished)");
    film.seconds = *seconds;
    return film;
}

bool needsMeasuring(const StreamHeader& s) {
    return s.kind == StreamKind::audio && s.bitRate <= 0 && !s.bitRateTag &&
           !s.measuredBitsPerSecond;
}

// The streams whose packets must be read: the audio whose rate no header gives, and then
// the video too where the container does not count its frames.
std::vector<bool> streamsToMeasure(const FileHeader& header, const Film& film) {
    std::vector<bool> wanted(header.streams.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < header.streams.size(); ++i) {
        wanted[i] = needsMeasuring(header.streams[i]);
        any = any || wanted[i];
    }
    const StreamHeader& video = header.streams[film.video];
    if (any && video.frames <= 0 && !video.frameCountTag) wanted[film.video] = true;
    return wanted;
}

// The packets' measures in the header: each audio stream's rate over the span its packets
// cover (else over its own or the film's duration), and the video's count.
void addMeasures(FileHeader& header, const LibrarySession& s, const std::vector<bool>& wanted,
                 const std::vector<PacketCount>& counts, const Film& film) {
    for (std::size_t i = 0; i < header.streams.size(); ++i) {
        if (!wanted[i]) continue;
        StreamHeader& h = header.streams[i];
        const PacketCount& c = counts[i];
        if (i == film.video) {
            h.countedFrames = c.packets;
            continue;
        }
        const AVStream& stream = *s.format->streams[i];
        Rational span = film.seconds;
        if (const std::optional<Rational> ticks = packetSpan(c)) {
            span = reducedFraction(WideInteger{ticks->numerator} * stream.time_base.num,
                                   WideInteger{ticks->denominator} * stream.time_base.den);
        } else if (h.seconds) {
            span = *h.seconds;
        }
        h.measuredBitsPerSecond =
            reducedFraction(WideInteger{c.bytes} * 8 * span.denominator, span.numerator);
    }
}

// The samples a frame of the codecs whose frames have one length, by the library's short
// name of the codec; 0 for the others.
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

// 5. The facts, from a header with nothing left to measure.
MediaFacts factsOf(const FileHeader& header, const Film& film, std::int64_t fileBytes) {
    MediaFacts facts;
    facts.format = header.format;
    facts.fileBytes = fileBytes;
    facts.seconds = film.seconds;
    for (const StreamHeader& s : header.streams) {
        if (s.kind != StreamKind::audio) continue;
        AudioStreamFacts audio;
        audio.codec = s.codec;
        audio.sampleRate = s.sampleRate;
        audio.samplesPerFrame =
            s.frameSize > 0 ? s.frameSize : fixedSamplesPerFrame(s.codec, s.sampleRate);
        if (s.bitRate > 0) {
            audio.bitsPerSecond = {s.bitRate, 1};
        } else if (s.bitRateTag) {
            audio.bitsPerSecond = {*s.bitRateTag, 1};
            audio.source = BitRateSource::statisticsTag;
        } else {
            audio.bitsPerSecond = s.measuredBitsPerSecond.value_or(Rational{});
            audio.source = BitRateSource::packets;
        }
        facts.audio.push_back(std::move(audio));
    }
    const StreamHeader& video = header.streams[film.video];
    facts.video.width = video.width;
    facts.video.height = video.height;
    facts.video.framesPerSecond =
        video.framesPerSecond.numerator > 0 ? video.framesPerSecond : video.guessedFramesPerSecond;
    std::optional<std::int64_t> frames;
    if (video.frames > 0) frames = video.frames;
    if (!frames) frames = video.frameCountTag;
    if (!frames) frames = video.countedFrames;
    if (!frames) {
        // Time x rate, to the nearest frame: over the video's own duration where it has one.
        const Rational time = video.seconds.value_or(facts.seconds);
        const Rational& fps = facts.video.framesPerSecond;
        const WideInteger over = WideInteger{time.denominator} * fps.denominator;
        frames = static_cast<std::int64_t>(
            (WideInteger{time.numerator} * fps.numerator * 2 + over) / (2 * over));
    }
    facts.video.frames = *frames;
    return facts;
}

// 6. A header that declares more than the file holds: a Matroska Segment or an AVI's RIFF
// chunks running past the file's end. The library opens such a file with the header's
// duration; the facts say it is cut short.
// An EBML variable-length number at `at`: its value and length; an ID keeps its marker bit.
struct Vint {
    std::uint64_t value = 0;
    int length = 0;
    bool unknown = false;  // a size of all ones: "until the parent's end"
};

std::optional<Vint> ebmlNumber(const FileBytes& file, std::int64_t at, bool keepMarker) {
    unsigned char bytes[8];
    if (!file.read(at, bytes, 1) || bytes[0] == 0) return std::nullopt;
    const int length = std::countl_zero(static_cast<unsigned>(bytes[0])) - 24 + 1;
    if (!file.read(at, bytes, static_cast<std::size_t>(length))) return std::nullopt;
    Vint n{0, length, false};
    const unsigned first = keepMarker ? bytes[0] : bytes[0] & (0xFFu >> length);
    n.value = first;
    for (int i = 1; i < length; ++i) n.value = n.value << 8 | bytes[i];
    const std::uint64_t allOnes = (std::uint64_t{1} << (7 * length)) - 1;
    n.unknown = !keepMarker && n.value == allOnes;
    return n;
}

// The end its Segment declares, among the first few top-level elements.
std::optional<std::int64_t> matroskaDeclaredEnd(const FileBytes& file) {
    constexpr std::uint64_t segmentId = 0x18538067;
    std::int64_t at = 0;
    for (int element = 0; element < 8; ++element) {
        const std::optional<Vint> id = ebmlNumber(file, at, true);
        if (!id) return std::nullopt;
        const std::optional<Vint> size = ebmlNumber(file, at + id->length, false);
        if (!size || size->unknown) return std::nullopt;
        const std::int64_t data = at + id->length + size->length;
        if (size->value > static_cast<std::uint64_t>(INT64_MAX - data)) return INT64_MAX;
        const std::int64_t end = data + static_cast<std::int64_t>(size->value);
        if (id->value == segmentId) return end;
        at = end;
    }
    return std::nullopt;
}

std::uint32_t littleEndian32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The RIFF chunks one after the other (the first an AVI, those of an OpenDML file's
// later parts AVIX): the end the last of them declares.
std::optional<std::int64_t> aviDeclaredEnd(const FileBytes& file) {
    std::optional<std::int64_t> end;
    std::int64_t at = 0;
    unsigned char chunk[12];
    while (file.read(at, chunk, sizeof chunk) && std::memcmp(chunk, "RIFF", 4) == 0 &&
           (std::memcmp(chunk + 8, at == 0 ? "AVI " : "AVIX", 4) == 0)) {
        const std::uint32_t size = littleEndian32(chunk + 4);
        end = at + 8 + size;
        at = *end + (size & 1);
    }
    // A chunk that begins in the file but runs past its end reads no further.
    if (at < file.bytes && file.read(at, chunk, 4) && std::memcmp(chunk, "RIFF", 4) == 0 &&
        !file.read(at, chunk, sizeof chunk))
        end = file.bytes + 1;
    return end;
}

std::optional<std::string> cutShort(const FileBytes& file, std::string_view format) {
    std::optional<std::int64_t> end;
    if (format == "matroska,webm") end = matroskaDeclaredEnd(file);
    if (format == "avi") end = aviDeclaredEnd(file);
    if (!end || *end <= file.bytes) return std::nullopt;
    return "is cut short: its header declares " + std::to_string(*end) + " bytes, the file holds " +
           std::to_string(file.bytes);
}

MediaFacts withWarnings(MediaFacts facts, const FileBytes& file) {
    if (std::optional<std::string> warning = cutShort(file, facts.format))
        facts.warnings.push_back(*std::move(warning));
    return facts;
}

// An MP4 (or QuickTime) file whose boxes, read from the start, hold no index: cut before
// its moov box, which the common muxers write at the end.
bool isMp4WithoutIndex(const FileBytes& file) {
    unsigned char box[16];
    if (!file.read(0, box, 8) || std::memcmp(box + 4, "ftyp", 4) != 0) return false;
    std::int64_t at = 0;
    while (file.read(at, box, 8)) {
        if (std::memcmp(box + 4, "moov", 4) == 0) return false;
        std::uint64_t size = static_cast<std::uint64_t>(box[0]) << 24 |
                             static_cast<std::uint64_t>(box[1]) << 16 |
                             static_cast<std::uint64_t>(box[2]) << 8 | box[3];
        if (size == 1) {  // a 64-bit size follows the type
            if (!file.read(at + 8, box + 8, 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | box[i];
        }
        if (size < 8 || size > static_cast<std::uint64_t>(file.bytes - at)) break;
        at += static_cast<std::int64_t>(size);
    }
    return true;
}

// A concatenation list, which the library tells by its first line: it names other files.
bool isConcatenationList(const FileBytes& file) {
    constexpr std::string_view signature = "ffconcat version 1.0";
    unsigned char first[signature.size()];
    return file.read(0, first, sizeof first) &&
           std::memcmp(first, signature.data(), sizeof first) == 0;
}

}  // namespace

MediaFacts probeMediaFile(const SystemCalls& sys, const MediaLibrary* library, int fd,
                          std::int64_t bytes, const char* name) {
    const FileBytes file{sys, fd, bytes};
    if (library == nullptr) {
        refuse(
            std::string("cannot be read without FFmpeg's demuxing library: install the package ") +
            mediaLibraryPackage());
    }
    const KnownContainer* known = knownContainerOf(file);
    std::optional<LibrarySession> session;
    const auto headerOpened = [&](bool seeking) {
        session.reset();
        session.emplace(*library, FileInput{&sys, file.fd, file.bytes});
        try {
            openInLibrary(*session, name, known, seeking);
        } catch (const MediaFileError&) {
            // Why the library could not open it, where the file's first bytes tell.
            if (isMp4WithoutIndex(file)) refuse("has no index (moov box): the file is cut short");
            if (isConcatenationList(file)) refuse(namesOtherResources);
            throw;
        }
        return headerOfLibrary(*session);
    };
    const bool seeking = known == nullptr || !known->seeksForRatesAlone;
    FileHeader header = headerOpened(seeking);
    if (!seeking && std::any_of(header.streams.begin(), header.streams.end(), needsMeasuring))
        header = headerOpened(true);
    const Film film = filmOf(header);
    const std::vector<bool> wanted = streamsToMeasure(header, film);
    if (std::find(wanted.begin(), wanted.end(), true) != wanted.end())
        addMeasures(header, *session, wanted, countPackets(*session, wanted), film);
    return withWarnings(factsOf(header, film, file.bytes), file);
}

MediaFacts probeMediaFile(const SystemCalls& sys, int fd, std::int64_t bytes, const char* name) {
    return probeMediaFile(sys, mediaLibrary(), fd, bytes, name);
}

}  // namespace bitrate
