#include "platform/media_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/media_library.h"

namespace bitrate {
namespace {

__extension__ using Wide = __int128;

// `numerator / denominator` in lowest terms; one that does not fit 64 bits even then keeps
// as many of its leading bits as fit (no file gives such a time or rate).
Rational reduced(Wide numerator, Wide denominator) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Wide a = numerator < 0 ? -numerator : numerator, b = denominator;
    while (b != 0) a = std::exchange(b, a % b);
    if (a > 1) {
        numerator /= a;
        denominator /= a;
    }
    constexpr Wide largest = INT64_MAX;
    while (numerator > largest || -numerator > largest || denominator > largest) {
        numerator /= 2;
        denominator /= 2;
    }
    return {static_cast<std::int64_t>(numerator), static_cast<std::int64_t>(denominator)};
}

bool isLonger(const Rational& a, const Rational& b) {
    return Wide{a.numerator} * b.denominator > Wide{b.numerator} * a.denominator;
}

Rational ticksToSeconds(std::int64_t ticks, AVRational timeBase) {
    return reduced(Wide{ticks} * timeBase.num, timeBase.den);
}

[[noreturn]] void refuse(std::string problem) { throw MediaFileError{std::move(problem)}; }

// 1. The file: a regular file, opened for reading alone. It is looked at before it is
// opened, so that a device or a FIFO is never opened at all (opening one can wait for a
// writer or move a tape); the descriptor's own status is then the one that counts. The
// one check of a named file that the probe needs, kept together.
struct OpenedFile {
    int fd = -1;
    std::int64_t bytes = 0;
};

void refuseUnlessRegular(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return;
    refuse(S_ISDIR(status.st_mode) ? "is a directory, not a media file"
                                   : "is not a regular file (a device, a FIFO or a socket)");
}

OpenedFile openRegularFile(const SystemCalls& sys, const char* path) {
    struct stat status {};
    if (sys.fileStatus(path, &status) != 0)
        refuse(std::string("cannot be read: ") + std::strerror(errno));
    refuseUnlessRegular(status);
    const int fd = openRetrying(sys, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (sys.descriptorStatus(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        sys.close(fd);
        refuseUnlessRegular(status);
        refuse(std::string("cannot be read: ") + std::strerror(errno));
    }
    return {fd, static_cast<std::int64_t>(status.st_size)};
}

// 2. The library reads the file through our descriptor, never by its name.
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

// 3. Where the header alone says too little (an MPEG-TS names its streams only in its
// packets, a stream lacks its frame size or sample rate), the library reads on and decodes
// a few packets. Only then: it costs decoders and reading.
bool headerSuffices(const AVFormatContext& format) {
    if ((format.ctx_flags & AVFMTCTX_NOHEADER) != 0 || format.nb_streams == 0) return false;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const AVCodecParameters& p = *stream.codecpar;
        if (p.codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
            (p.width <= 0 || p.height <= 0 || stream.avg_frame_rate.num <= 0))
            return false;
        if (p.codec_type == AVMEDIA_TYPE_AUDIO && (p.sample_rate <= 0 || p.codec_id == 0))
            return false;
    }
    return true;
}

void openInLibrary(LibrarySession& s, const char* path) {
    const MediaLibrary& l = s.library;
    constexpr int bufferBytes = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(l.allocate(bufferBytes));
    if (buffer == nullptr) refuse("cannot be read: out of memory");
    s.io = l.allocateInput(buffer, bufferBytes, 0, &s.input, readInput, nullptr, seekInput);
    if (s.io == nullptr) {
        l.release(buffer);
        refuse("cannot be read: out of memory");
    }
    s.format = l.allocateFormat();
    if (s.format == nullptr) refuse("cannot be read: out of memory");
    s.format->pb = s.io;
    s.format->io_open = refuseNestedOpen;
    s.format->opaque = &s.refusedNestedOpen;
    // The demuxers that open nested files by their name (a concatenation list) go through
    // the protocols, of which none is allowed: the file itself is read through `io`.
    l.setDictionaryEntry(&s.options, "protocol_whitelist", "none", 0);
    // The name is only for the formats the library tells by their extension.
    const int opened = l.openInput(&s.format, path, nullptr, &s.options);
    if (opened < 0) {
        s.format = nullptr;  // freed by the library
        if (s.refusedNestedOpen) refuse(namesOtherResources);
        throw MediaFileError{"is not a media file FFmpeg can read (" + libraryError(l, opened) +
                             ")"};
    }
    // A rate the library finds only by reading on is its estimate from a few packets.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        s.headerBitRates.push_back(s.format->streams[i]->codecpar->bit_rate);
    // The library reads a text file as a picture of its characters (ANSI art).
    if (std::string_view(s.format->iformat->name) == "tty")
        refuse("is a text file, not a media file");
    if (headerSuffices(*s.format)) return;
    s.readStreamInfo = true;
    const int found = l.findStreamInfo(s.format, nullptr);
    if (s.refusedNestedOpen) refuse(namesOtherResources);
    if (found < 0) refuse("has streams FFmpeg cannot read (" + libraryError(l, found) + ")");
}

// 4. What the file says: the running time, the streams' rates, the frame.
std::optional<Rational> streamSeconds(const AVStream& stream) {
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0 || stream.time_base.num <= 0 ||
        stream.time_base.den <= 0)
        return std::nullopt;
    return ticksToSeconds(stream.duration, stream.time_base);
}

bool isPicture(const AVStream& stream) {
    return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

bool isFilmStream(const AVStream& stream) {
    const AVMediaType type = stream.codecpar->codec_type;
    return type == AVMEDIA_TYPE_AUDIO || (type == AVMEDIA_TYPE_VIDEO && !isPicture(stream));
}

std::optional<Rational> runningTime(const AVFormatContext& format, bool estimated) {
    // A duration the library guessed from a bit rate is no running time.
    if (estimated && format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return std::nullopt;
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        return reduced(format.duration, AV_TIME_BASE);
    std::optional<Rational> longest;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (!isFilmStream(stream)) continue;
        const std::optional<Rational> seconds = streamSeconds(stream);
        if (seconds && (!longest || isLonger(*seconds, *longest))) longest = seconds;
    }
    return longest;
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

// A statistics tag: `name` itself, or `name-<language>` as mkvmerge writes them.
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

// The samples a frame of the codecs whose frames have one length (at the sample rates the
// format allows); 0 for the others.
int fixedSamplesPerFrame(AVCodecID codec, int sampleRate) {
    switch (codec) {
        case AV_CODEC_ID_AAC: return 1024;
        case AV_CODEC_ID_MP3: return sampleRate >= 32000 ? 1152 : 576;  // MPEG-1, else 2 and 2.5
        case AV_CODEC_ID_MP2: return 1152;
        case AV_CODEC_ID_MP1: return 384;
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3: return 1536;
        case AV_CODEC_ID_OPUS: return 960;  // 20 ms, the encoders' default
        case AV_CODEC_ID_DTS: return 512;
        default: return 0;
    }
}

// What the packets measured: an audio stream's bytes and time span, the video's count.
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
    const Wide between = Wide{c.last} - c.first;
    if (c.lastDuration > 0) return reduced(between + c.lastDuration, 1);
    return reduced(between * c.packets, c.packets - 1);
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

// 5. A header that declares more than the file holds: a Matroska Segment or an AVI's RIFF
// chunks running past the file's end. The library opens such a file with the header's
// duration; the facts say it is cut short.
struct HeaderBytes {
    const SystemCalls& sys;
    int fd;
    std::int64_t bytes;
    bool read(std::int64_t at, unsigned char* into, std::size_t count) const {
        return at >= 0 && at + static_cast<std::int64_t>(count) <= bytes &&
               readAtRetrying(sys, fd, into, count, static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(count);
    }
};

// An EBML variable-length number at `at`: its value and length; an ID keeps its marker bit.
struct Vint {
    std::uint64_t value = 0;
    int length = 0;
    bool unknown = false;  // a size of all ones: "until the parent's end"
};

std::optional<Vint> ebmlNumber(const HeaderBytes& file, std::int64_t at, bool keepMarker) {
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

std::optional<std::int64_t> matroskaDeclaredEnd(const HeaderBytes& file) {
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
std::optional<std::int64_t> aviDeclaredEnd(const HeaderBytes& file) {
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

std::optional<std::string> cutShort(const HeaderBytes& file, std::string_view format) {
    std::optional<std::int64_t> end;
    if (format == "matroska,webm") end = matroskaDeclaredEnd(file);
    if (format == "avi") end = aviDeclaredEnd(file);
    if (!end || *end <= file.bytes) return std::nullopt;
    return "is cut short: its header declares " + std::to_string(*end) + " bytes, the file holds " +
           std::to_string(file.bytes);
}

// A concatenation list, which the library tells by its first line: it names other files.
bool isConcatenationList(const HeaderBytes& file) {
    constexpr std::string_view signature = "ffconcat version 1.0";
    unsigned char first[signature.size()];
    return file.read(0, first, sizeof first) &&
           std::memcmp(first, signature.data(), sizeof first) == 0;
}

// An MP4 (or QuickTime) file whose boxes, read from the start, hold no index: cut before
// its moov box, which the common muxers write at the end.
bool isMp4WithoutIndex(const HeaderBytes& file) {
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

// 6. The facts, from the streams the library found.
MediaFacts readFacts(LibrarySession& s, const HeaderBytes& file, bool estimated) {
    const MediaLibrary& l = s.library;
    const AVFormatContext& format = *s.format;
    MediaFacts facts;
    facts.format = format.iformat->name;
    facts.fileBytes = file.bytes;

    int videoIndex = -1;
    for (unsigned i = 0; i < format.nb_streams && videoIndex < 0; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isPicture(stream))
            videoIndex = static_cast<int>(i);
    }
    if (videoIndex < 0) refuse("has no video stream");
    const std::optional<Rational> seconds = runningTime(format, estimated);
    if (!seconds) refuse("declares no running time (a live capture, or a stream never finished)");
    facts.seconds = *seconds;

    // The audio streams whose rates no header gives are measured, in one pass over the file;
    // the video's frames are counted in the same pass where the container does not say.
    const AVStream& video = *format.streams[videoIndex];
    std::vector<bool> measured(format.nb_streams, false);
    std::vector<std::size_t> audioStream;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const AVCodecParameters& p = *stream.codecpar;
        if (p.codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AudioStreamFacts audio;
        audio.codec = l.codecName(p.codec_id);
        audio.sampleRate = p.sample_rate;
        audio.samplesPerFrame =
            p.frame_size > 0 ? p.frame_size : fixedSamplesPerFrame(p.codec_id, p.sample_rate);
        const std::int64_t headerRate = i < s.headerBitRates.size() ? s.headerBitRates[i] : 0;
        if (headerRate > 0) {
            audio.bitsPerSecond = {headerRate, 1};
        } else if (const std::optional<std::int64_t> tag = statisticsTag(l, stream, "BPS")) {
            audio.bitsPerSecond = {*tag, 1};
            audio.source = BitRateSource::statisticsTag;
        } else {
            audio.source = BitRateSource::packets;
            measured[i] = true;
        }
        facts.audio.push_back(std::move(audio));
        audioStream.push_back(i);
    }
    facts.video.width = video.codecpar->width;
    facts.video.height = video.codecpar->height;
    const AVRational rate = video.avg_frame_rate.num > 0 && video.avg_frame_rate.den > 0
                                ? video.avg_frame_rate
                                : video.r_frame_rate;
    if (rate.num > 0 && rate.den > 0) facts.video.framesPerSecond = reduced(rate.num, rate.den);
    std::optional<std::int64_t> frames;
    if (video.nb_frames > 0) frames = video.nb_frames;
    if (!frames) frames = statisticsTag(l, video, "NUMBER_OF_FRAMES");

    if (std::find(measured.begin(), measured.end(), true) != measured.end()) {
        if (!frames) measured[static_cast<unsigned>(videoIndex)] = true;
        const std::vector<PacketCount> counts = countPackets(s, measured);
        for (std::size_t a = 0; a < audioStream.size(); ++a) {
            AudioStreamFacts& audio = facts.audio[a];
            if (audio.source != BitRateSource::packets) continue;
            const PacketCount& c = counts[audioStream[a]];
            const AVStream& stream = *format.streams[audioStream[a]];
            // Over the span its packets cover, else over its own or the film's duration.
            Rational span = facts.seconds;
            if (const std::optional<Rational> ticks = packetSpan(c)) {
                span = reduced(Wide{ticks->numerator} * stream.time_base.num,
                               Wide{ticks->denominator} * stream.time_base.den);
            } else if (const std::optional<Rational> own = streamSeconds(stream)) {
                span = *own;
            }
            audio.bitsPerSecond = reduced(Wide{c.bytes} * 8 * span.denominator, span.numerator);
        }
        if (!frames) frames = counts[static_cast<unsigned>(videoIndex)].packets;
    }
    if (!frames) {
        // Time x rate, to the nearest frame: over the video's own duration where it has one.
        const Rational time = streamSeconds(video).value_or(facts.seconds);
        const Rational& fps = facts.video.framesPerSecond;
        const Wide over = Wide{time.denominator} * fps.denominator;
        frames = static_cast<std::int64_t>((Wide{time.numerator} * fps.numerator * 2 + over) /
                                           (2 * over));
    }
    facts.video.frames = *frames;
    if (std::optional<std::string> warning = cutShort(file, facts.format))
        facts.warnings.push_back(*std::move(warning));
    return facts;
}

}  // namespace

MediaFacts probeMediaFile(const SystemCalls& sys, const MediaLibrary* library, const char* path) {
    const OpenedFile opened = openRegularFile(sys, path);
    struct Closing {
        const SystemCalls& sys;
        int fd;
        ~Closing() { sys.close(fd); }
    } closing{sys, opened.fd};
    if (library == nullptr) {
        refuse(
            std::string("cannot be read without FFmpeg's demuxing library: install the package ") +
            mediaLibraryPackage());
    }
    const HeaderBytes file{sys, opened.fd, opened.bytes};
    LibrarySession session{*library, FileInput{&sys, opened.fd, opened.bytes}};
    try {
        openInLibrary(session, path);
    } catch (const MediaFileError&) {
        // Why the library could not open it, where the file's first bytes tell.
        if (isMp4WithoutIndex(file)) refuse("has no index (moov box): the file is cut short");
        if (isConcatenationList(file)) refuse(namesOtherResources);
        throw;
    }
    return readFacts(session, file, session.readStreamInfo);
}

MediaFacts probeMediaFile(const SystemCalls& sys, const char* path) {
    return probeMediaFile(sys, mediaLibrary(), path);
}

}  // namespace bitrate
