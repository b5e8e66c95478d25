// The header of a Matroska or WebM file read as FFmpeg's Matroska demuxer reads it, for the
// facts the probe takes: the Segment's Info (its duration), its Tracks (each track's kind,
// codec, frame, frame duration and sampling frequency) and its Tags (the statistics tags
// that mkvmerge writes for every track). Like the demuxer it reads the Segment's top-level
// elements up to the first Cluster, then those its SeekHeads point to; the Cues and the
// Clusters are never read. A file with anything the demuxer would read otherwise (another
// document type, a track whose codec is not below, a frame rate given only as a float, tags
// that say two things) is left to the library.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media_header.h"

namespace bitrate {
namespace {

// The element IDs read, with their marker bits, as the Matroska specification numbers them.
enum : std::uint32_t {
    ebmlHeader = 0x1A45DFA3,
    ebmlVersion = 0x4286,
    ebmlReadVersion = 0x42F7,
    ebmlMaxIdLength = 0x42F2,
    ebmlMaxSizeLength = 0x42F3,
    docType = 0x4282,
    docTypeReadVersion = 0x4285,
    segment = 0x18538067,
    seekHead = 0x114D9B74,
    seek = 0x4DBB,
    seekId = 0x53AB,
    seekPosition = 0x53AC,
    info = 0x1549A966,
    timestampScale = 0x2AD7B1,
    duration = 0x4489,
    tracks = 0x1654AE6B,
    trackEntry = 0xAE,
    trackUid = 0x73C5,
    trackType = 0x83,
    codecId = 0x86,
    defaultDuration = 0x23E383,
    video = 0xE0,
    pixelWidth = 0xB0,
    pixelHeight = 0xBA,
    frameRate = 0x2383E3,
    audio = 0xE1,
    samplingFrequency = 0xB5,
    outputSamplingFrequency = 0x78B5,
    tags = 0x1254C367,
    tag = 0x7373,
    targets = 0x63C0,
    tagTrackUid = 0x63C5,
    tagChapterUid = 0x63C4,
    tagAttachmentUid = 0x63C6,
    simpleTag = 0x67C8,
    tagName = 0x45A3,
    tagLanguage = 0x447A,
    tagDefault = 0x4484,
    tagString = 0x4487,
    cluster = 0x1F43B675,
    cues = 0x1C53BB6B,
    chapters = 0x1043A770,
    attachments = 0x1941A469,
};

// An element's ID, where its payload begins, and its size (none: unknown, to the parent's end).
struct Element {
    std::uint32_t id = 0;
    std::int64_t data = 0;
    std::optional<std::int64_t> size;
};

// An EBML variable-length number at `at` of `bytes`: its value and length. An ID keeps its
// marker bit; a size of all ones is unknown.
struct Vint {
    std::uint64_t value = 0;
    int length = 0;
    bool unknown = false;
};

std::optional<Vint> vintIn(const unsigned char* bytes, std::int64_t available, bool keepMarker) {
    if (available < 1 || bytes[0] == 0) return std::nullopt;
    const int length = std::countl_zero(static_cast<unsigned>(bytes[0])) - 24 + 1;
    if (available < length) return std::nullopt;
    Vint n{keepMarker ? bytes[0] : bytes[0] & (0xFFu >> length), length, false};
    for (int i = 1; i < length; ++i) n.value = n.value << 8 | bytes[i];
    n.unknown = !keepMarker && n.value == (std::uint64_t{1} << (7 * length)) - 1;
    return n;
}

// An element's header read from the file at `at`.
std::optional<Element> elementAt(const FileBytes& file, std::int64_t at) {
    unsigned char b[12] = {};
    const std::int64_t available = std::min<std::int64_t>(12, file.bytes - at);
    if (available < 2 || !file.read(at, b, static_cast<std::size_t>(available)))
        return std::nullopt;
    const std::optional<Vint> id = vintIn(b, available, true);
    if (!id || id->length > 4) return std::nullopt;
    const std::optional<Vint> size = vintIn(b + id->length, available - id->length, false);
    if (!size) return std::nullopt;
    Element e{static_cast<std::uint32_t>(id->value), at + id->length + size->length, std::nullopt};
    // A size beyond what a file can hold runs to the end of what it could.
    if (!size->unknown)
        e.size = static_cast<std::int64_t>(
            std::min(size->value, static_cast<std::uint64_t>(INT64_MAX - e.data)));
    return e;
}

// A master element's payload, read whole into memory (none past the file's end or over
// 16 MiB: no header element is that large), and the elements inside it.
struct Payload {
    std::vector<unsigned char> bytes;
};

std::optional<Payload> payloadOf(const FileBytes& file, const Element& e) {
    if (!e.size || *e.size > std::int64_t{16} * 1024 * 1024) return std::nullopt;
    Payload p;
    p.bytes.resize(static_cast<std::size_t>(*e.size));
    if (!file.read(e.data, p.bytes.data(), p.bytes.size())) return std::nullopt;
    return p;
}

// A child of a payload: its ID and its bytes.
struct Child {
    std::uint32_t id = 0;
    const unsigned char* data = nullptr;
    std::int64_t size = 0;
};

// The elements each master element read may hold, as the Matroska specification gives them,
// with their kinds: a number the demuxer reads is at most 8 bytes (a floating-point one 0, 4
// or 8), or it refuses the file. An element that is none of them, one found in another
// master, is left to the library, which may read it otherwise.
enum class Kind : std::uint8_t { whole, floating, text, binary, master };

struct Schema {
    std::uint32_t master, id;
    Kind kind;
};

enum : std::uint32_t {
    trackNumber = 0xD7,
    flagEnabled = 0xB9,
    flagDefault = 0x88,
    flagForced = 0x55AA,
    flagLacing = 0x9C,
    codecPrivate = 0x63A2,
    codecName = 0x258688,
    trackName = 0x536E,
    language = 0x22B59C,
    languageBcp47 = 0x22B59D,
    codecDelay = 0x56AA,
    seekPreRoll = 0x56BB,
    contentEncodings = 0x6D80,
    voidElement = 0xEC,
    crc32 = 0xBF,
};

// clang-format off
constexpr Schema schema[] = {
    {ebmlHeader, ebmlVersion, Kind::whole},         {ebmlHeader, ebmlReadVersion, Kind::whole},
    {ebmlHeader, ebmlMaxIdLength, Kind::whole},     {ebmlHeader, ebmlMaxSizeLength, Kind::whole},
    {ebmlHeader, docType, Kind::text},              {ebmlHeader, 0x4287, Kind::whole},
    {ebmlHeader, docTypeReadVersion, Kind::whole},
    {seekHead, seek, Kind::master},
    {seek, seekId, Kind::binary},                   {seek, seekPosition, Kind::whole},
    {info, 0x73A4, Kind::binary},  {info, 0x7384, Kind::text},   {info, 0x3CB923, Kind::binary},
    {info, 0x3C83AB, Kind::text},  {info, 0x3EB923, Kind::binary}, {info, 0x3E83BB, Kind::text},
    {info, 0x4444, Kind::binary},  {info, 0x6924, Kind::master}, {info, timestampScale, Kind::whole},
    {info, duration, Kind::floating}, {info, 0x4461, Kind::binary}, {info, 0x7BA9, Kind::text},
    {info, 0x4D80, Kind::text},    {info, 0x5741, Kind::text},
    {tracks, trackEntry, Kind::master},
    {trackEntry, trackNumber, Kind::whole},   {trackEntry, trackUid, Kind::whole},
    {trackEntry, trackType, Kind::whole},     {trackEntry, flagEnabled, Kind::whole},
    {trackEntry, flagDefault, Kind::whole},   {trackEntry, flagForced, Kind::whole},
    {trackEntry, 0x55AB, Kind::whole},        {trackEntry, 0x55AC, Kind::whole},
    {trackEntry, 0x55AD, Kind::whole},        {trackEntry, 0x55AE, Kind::whole},
    {trackEntry, 0x55AF, Kind::whole},        {trackEntry, flagLacing, Kind::whole},
    {trackEntry, 0x6DE7, Kind::whole},        {trackEntry, 0x6DF8, Kind::whole},
    {trackEntry, defaultDuration, Kind::whole}, {trackEntry, 0x234E7A, Kind::whole},
    {trackEntry, 0x23314F, Kind::floating},   {trackEntry, 0x55EE, Kind::whole},
    {trackEntry, 0x41E4, Kind::master},       {trackEntry, trackName, Kind::text},
    {trackEntry, language, Kind::text},       {trackEntry, languageBcp47, Kind::text},
    {trackEntry, codecId, Kind::text},        {trackEntry, codecPrivate, Kind::binary},
    {trackEntry, codecName, Kind::text},      {trackEntry, 0x7446, Kind::whole},
    {trackEntry, 0xAA, Kind::whole},          {trackEntry, 0x6FAB, Kind::whole},
    {trackEntry, codecDelay, Kind::whole},    {trackEntry, seekPreRoll, Kind::whole},
    {trackEntry, 0x6624, Kind::master},       {trackEntry, video, Kind::master},
    {trackEntry, audio, Kind::master},        {trackEntry, 0xE2, Kind::master},
    {trackEntry, contentEncodings, Kind::master},
    {video, 0x9A, Kind::whole},    {video, 0x9D, Kind::whole},    {video, 0x53B8, Kind::whole},
    {video, 0x53C0, Kind::whole},  {video, 0x53B9, Kind::whole},  {video, pixelWidth, Kind::whole},
    {video, pixelHeight, Kind::whole}, {video, 0x54AA, Kind::whole}, {video, 0x54BB, Kind::whole},
    {video, 0x54CC, Kind::whole},  {video, 0x54DD, Kind::whole},  {video, 0x54B0, Kind::whole},
    {video, 0x54BA, Kind::whole},  {video, 0x54B2, Kind::whole},  {video, 0x54B3, Kind::whole},
    {video, 0x2EB524, Kind::binary}, {video, 0x2FB523, Kind::floating},
    {video, frameRate, Kind::floating}, {video, 0x55B0, Kind::master}, {video, 0x7670, Kind::master},
    {audio, samplingFrequency, Kind::floating}, {audio, outputSamplingFrequency, Kind::floating},
    {audio, 0x9F, Kind::whole},    {audio, 0x7D7B, Kind::binary}, {audio, 0x6264, Kind::whole},
    {audio, 0x52F1, Kind::whole},
    {tags, tag, Kind::master},
    {tag, targets, Kind::master},  {tag, simpleTag, Kind::master},
    {targets, 0x68CA, Kind::whole}, {targets, 0x63CA, Kind::text}, {targets, tagTrackUid, Kind::whole},
    {targets, 0x63C9, Kind::whole}, {targets, tagChapterUid, Kind::whole},
    {targets, tagAttachmentUid, Kind::whole},
    {simpleTag, tagName, Kind::text},     {simpleTag, tagLanguage, Kind::text},
    {simpleTag, tagDefault, Kind::whole}, {simpleTag, tagString, Kind::text},
    {simpleTag, 0x4485, Kind::binary},
};
// clang-format on

bool fitsItsKind(std::uint32_t master, const Child& c) {
    if (c.id == voidElement || c.id == crc32) return true;
    for (const Schema& entry : schema) {
        if (entry.master != master || entry.id != c.id) continue;
        switch (entry.kind) {
            case Kind::whole: return c.size <= 8;
            case Kind::floating: return c.size == 0 || c.size == 4 || c.size == 8;
            default: return true;
        }
    }
    return false;
}

// Calls `visit` for each child of the master element `master` held in the bytes; false
// where one does not fit them or the schema.
template <typename Visit>
bool eachChild(std::uint32_t master, const unsigned char* data, std::int64_t size, Visit visit) {
    for (std::int64_t at = 0; at < size;) {
        const std::optional<Vint> id = vintIn(data + at, size - at, true);
        if (!id || id->length > 4) return false;
        const std::optional<Vint> length =
            vintIn(data + at + id->length, size - at - id->length, false);
        if (!length || length->unknown) return false;
        const std::int64_t begin = at + id->length + length->length;
        if (length->value > static_cast<std::uint64_t>(size - begin)) return false;
        const Child child{static_cast<std::uint32_t>(id->value), data + begin,
                          static_cast<std::int64_t>(length->value)};
        if (!fitsItsKind(master, child) || !visit(child)) return false;
        at = begin + child.size;
    }
    return true;
}

template <typename Visit>
bool eachChild(const Child& parent, Visit visit) {
    return eachChild(parent.id, parent.data, parent.size, visit);
}

template <typename Visit>
bool eachChild(std::uint32_t master, const Payload& p, Visit visit) {
    return eachChild(master, p.bytes.data(), static_cast<std::int64_t>(p.bytes.size()), visit);
}

// The numbers of the elements, their sizes checked by the schema.
std::uint64_t unsignedOf(const Child& c) {
    std::uint64_t value = 0;
    for (std::int64_t i = 0; i < c.size; ++i) value = value << 8 | c.data[i];
    return value;
}

double floatOf(const Child& c) {
    if (c.size == 4)
        return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(unsignedOf(c))));
    if (c.size == 8) return std::bit_cast<double>(unsignedOf(c));
    return 0;
}

// A string element as the demuxer compares it: up to its first zero byte.
std::string stringOf(const Child& c) {
    const auto* end = std::find(c.data, c.data + c.size, 0);
    return std::string(c.data, end);
}

// What is read of each track.
struct Track {
    std::uint64_t uid = 0, type = 0, defaultDuration = 0, width = 0, height = 0;
    std::string codec;
    double samplingFrequency = 8000.0, outputSamplingFrequency = 0.0;
    bool floatFrameRate = false, haveVideo = false, haveAudio = false;
};

// What is read of the Segment.
struct Segment {
    std::int64_t start = 0;  // where its payload begins, which the seek positions count from
    std::uint64_t timestampScale = 1000000;
    double duration = 0;
    std::vector<Track> tracks;
    // The tags of tracks, by the track's UID: each key as the demuxer makes it ("BPS",
    // "BPS-eng") with every value given to it.
    std::map<std::uint64_t, std::vector<std::pair<std::string, std::string>>> trackTags;
    // The top-level elements read, by ID and position, as the demuxer keeps them.
    std::vector<std::pair<std::uint32_t, std::int64_t>> read;
    std::vector<std::pair<std::uint32_t, std::int64_t>> seeks;  // what the SeekHeads point to
};

bool readInfo(const Payload& p, Segment& s) {
    return eachChild(info, p, [&](const Child& c) {
        if (c.id == timestampScale) s.timestampScale = unsignedOf(c);
        if (c.id == duration) s.duration = floatOf(c);
        return true;
    });
}

bool readTrackEntry(const Child& entry, Track& t) {
    return eachChild(entry, [&](const Child& c) {
        switch (c.id) {
            case trackUid: t.uid = unsignedOf(c); return true;
            case trackType: t.type = unsignedOf(c); return true;
            case codecId: t.codec = stringOf(c); return true;
            case defaultDuration: t.defaultDuration = unsignedOf(c); return true;
            case video:
                t.haveVideo = true;
                return eachChild(c, [&](const Child& v) {
                    if (v.id == pixelWidth) t.width = unsignedOf(v);
                    if (v.id == pixelHeight) t.height = unsignedOf(v);
                    if (v.id == frameRate) t.floatFrameRate = true;
                    return true;
                });
            case audio:
                t.haveAudio = true;
                return eachChild(c, [&](const Child& a) {
                    if (a.id == samplingFrequency) t.samplingFrequency = floatOf(a);
                    if (a.id == outputSamplingFrequency) t.outputSamplingFrequency = floatOf(a);
                    return true;
                });
            default: return true;
        }
    });
}

bool readTracks(const Payload& p, Segment& s) {
    return eachChild(tracks, p, [&](const Child& c) {
        if (c.id != trackEntry) return true;
        Track t;
        if (!readTrackEntry(c, t)) return false;
        s.tracks.push_back(std::move(t));
        return true;
    });
}

// A SimpleTag's key and value as the demuxer gives them: the name, then the name with its
// language where that is not "und" (the plain name only where the tag is the default or has
// no language). One with tags inside it is left to the library.
bool readSimpleTag(const Child& simple, std::vector<std::pair<std::string, std::string>>& keys) {
    std::string name, language = "und", value;
    bool haveName = false, haveValue = false, byDefault = true;
    const bool read = eachChild(simple, [&](const Child& c) {
        switch (c.id) {
            case tagName: name = stringOf(c), haveName = true; return true;
            case tagLanguage: language = stringOf(c); return true;
            case tagDefault: byDefault = unsignedOf(c) != 0; return true;
            case tagString: value = stringOf(c), haveValue = true; return true;
            default: return true;
        }
    });
    if (!read) return false;
    if (!haveName) return true;
    // A statistics tag with no value takes away what another gave.
    if (!haveValue) return !name.starts_with("BPS") && !name.starts_with("NUMBER_OF_FRAMES");
    const bool hasLanguage = language != "und";
    if (byDefault || !hasLanguage) keys.emplace_back(name, value);
    if (hasLanguage) keys.emplace_back(name + "-" + language, value);
    return true;
}

// The tags whose target is one track; tags of the whole file, a chapter or an attachment
// say nothing of a track.
bool readTags(const Payload& p, Segment& s) {
    return eachChild(tags, p, [&](const Child& c) {
        if (c.id != tag) return true;
        std::uint64_t track = 0, other = 0;
        std::vector<std::pair<std::string, std::string>> keys;
        const bool read = eachChild(c, [&](const Child& t) {
            if (t.id == simpleTag) return readSimpleTag(t, keys);
            return t.id != targets || eachChild(t, [&](const Child& target) {
                       if (target.id == tagTrackUid) track = unsignedOf(target);
                       if (target.id == tagChapterUid || target.id == tagAttachmentUid)
                           other |= unsignedOf(target);
                       return true;
                   });
        });
        if (!read) return false;
        if (track != 0 && other == 0) {
            auto& into = s.trackTags[track];
            into.insert(into.end(), keys.begin(), keys.end());
        }
        return true;
    });
}

bool readSeekHead(const Payload& p, Segment& s) {
    return eachChild(seekHead, p, [&](const Child& c) {
        if (c.id != seek) return true;
        std::uint64_t id = 0, position = 0;
        bool haveId = false, havePosition = false;
        const bool read = eachChild(c, [&](const Child& e) {
            if (e.id == seekId) id = unsignedOf(e), haveId = e.size <= 4;
            if (e.id == seekPosition) position = unsignedOf(e), havePosition = true;
            return e.id != seekId || e.size <= 4;
        });
        if (!read) return false;
        if (haveId && havePosition && position <= static_cast<std::uint64_t>(INT64_MAX - s.start))
            s.seeks.emplace_back(static_cast<std::uint32_t>(id),
                                 s.start + static_cast<std::int64_t>(position));
        return true;
    });
}

// Whether the demuxer has read the top-level element `id` at `at` already: Info and Tracks
// are read once wherever they are, Tags and SeekHeads once at each position.
bool alreadyRead(const Segment& s, std::uint32_t id, std::int64_t at) {
    return std::any_of(s.read.begin(), s.read.end(), [&](const auto& e) {
        return e.first == id && (e.second == at || (id != tags && id != seekHead));
    });
}

// One of the Segment's top-level elements, of those that say something of the film.
bool readTopLevel(const FileBytes& file, const Element& e, std::int64_t at, Segment& s) {
    if (e.id != info && e.id != tracks && e.id != tags && e.id != seekHead) return true;
    if (alreadyRead(s, e.id, at)) return true;
    if (s.read.size() >= 64) return false;  // as the demuxer, which keeps as many
    s.read.emplace_back(e.id, at);
    const std::optional<Payload> p = payloadOf(file, e);
    if (!p) return false;
    switch (e.id) {
        case info: return readInfo(*p, s);
        case tracks: return readTracks(*p, s);
        case tags: return readTags(*p, s);
        default: return readSeekHead(*p, s);
    }
}

// What a SeekHead points to. The demuxer reads whatever lies there, whatever the entry
// names: an entry that names anything but the element there is left to it. The Cues, the
// Clusters and the entries it has read already it passes over; Chapters and Attachments say
// nothing of the film.
bool readSought(const FileBytes& file, std::uint32_t id, std::int64_t at, Segment& s) {
    if (id == cues || id == cluster || alreadyRead(s, id, at)) return true;
    if (id != info && id != tracks && id != tags && id != seekHead && id != chapters &&
        id != attachments)
        return false;
    const std::optional<Element> e = elementAt(file, at);
    return e && e->id == id && readTopLevel(file, *e, at, s);
}

// The EBML header: a Matroska or WebM document the demuxer reads (its EBMLReadVersion 1 at
// most, IDs of 4 bytes and sizes of 8 at most, DocTypeReadVersion 3 at most).
std::optional<std::int64_t> afterEbmlHeader(const FileBytes& file) {
    const std::optional<Element> e = elementAt(file, 0);
    if (!e || e->id != ebmlHeader) return std::nullopt;
    const std::optional<Payload> p = payloadOf(file, *e);
    if (!p) return std::nullopt;
    std::string type;
    std::uint64_t readVersion = 1, idLength = 4, sizeLength = 8, typeReadVersion = 1;
    const bool read = eachChild(ebmlHeader, *p, [&](const Child& c) {
        if (c.id == docType) type = stringOf(c);
        if (c.id == ebmlReadVersion) readVersion = unsignedOf(c);
        if (c.id == ebmlMaxIdLength) idLength = unsignedOf(c);
        if (c.id == ebmlMaxSizeLength) sizeLength = unsignedOf(c);
        if (c.id == docTypeReadVersion) typeReadVersion = unsignedOf(c);
        return true;
    });
    if (!read || (type != "matroska" && type != "webm") || readVersion > 1 || idLength > 4 ||
        sizeLength > 8 || typeReadVersion > 3)
        return std::nullopt;
    return e->data + *e->size;
}

// The codecs of the audio tracks the probe reads, by CodecID, and the library's names for
// them; AAC's IDs of the old form name its profile after "A_AAC/".
// clang-format off
constexpr struct { std::string_view id, codec; } audioCodecs[] = {
    {"A_AAC", "aac"},   {"A_AC3", "ac3"},       {"A_EAC3", "eac3"},  {"A_OPUS", "opus"},
    {"A_MPEG/L3", "mp3"}, {"A_MPEG/L2", "mp2"}, {"A_VORBIS", "vorbis"},
};
// The video codecs, of which only the frame is read.
constexpr std::string_view videoCodecs[] = {
    "V_MPEG4/ISO/AVC", "V_MPEGH/ISO/HEVC", "V_VP8", "V_VP9", "V_AV1", "V_MPEG4/ISO/ASP",
    "V_MPEG4/ISO/SP", "V_MPEG4/ISO/AP", "V_MPEG2", "V_MPEG1", "V_THEORA",
};
// clang-format on

std::optional<std::string_view> audioCodecOf(std::string_view id) {
    for (const auto& entry : audioCodecs)
        if (id == entry.id) return entry.codec;
    if (id.starts_with("A_AAC/")) return "aac";
    return std::nullopt;
}

// One value a track's tags give `name` (or `name-<language>`): none where they give none;
// false where they give two.
bool tagValue(const std::vector<std::pair<std::string, std::string>>& keys, std::string_view name,
              std::optional<std::int64_t>& value) {
    for (const auto& [key, text] : keys) {
        if (key != name &&
            !(key.size() > name.size() && key.starts_with(name) && key[name.size()] == '-'))
            continue;
        std::int64_t n = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, n);
        if (error != std::errc{} || stop != end || n < 0) continue;
        if (value && *value != n) return false;
        value = n;
    }
    return true;
}

// The track as the library's stream; none where the demuxer would read it otherwise. A
// track that is neither video nor audio says nothing of the film (kind `other`).
std::optional<StreamHeader> streamOf(const Track& t, const Segment& s) {
    StreamHeader h;
    if (t.type != 1 && t.type != 2) return h;
    const auto tagged = s.trackTags.find(t.uid);
    if (tagged != s.trackTags.end() &&
        (!tagValue(tagged->second, "BPS", h.bitRateTag) ||
         !tagValue(tagged->second, "NUMBER_OF_FRAMES", h.frameCountTag)))
        return std::nullopt;
    if (t.type == 1) {
        if (std::find(std::begin(videoCodecs), std::end(videoCodecs), t.codec) ==
                std::end(videoCodecs) ||
            t.floatFrameRate || t.haveAudio || t.defaultDuration == 0 ||
            t.defaultDuration > INT64_MAX || t.width == 0 || t.width > INT32_MAX || t.height == 0 ||
            t.height > INT32_MAX)
            return std::nullopt;
        h.kind = StreamKind::video;
        h.width = static_cast<int>(t.width);
        h.height = static_cast<int>(t.height);
        h.framesPerSecond =
            nearestFraction(1000000000, static_cast<std::int64_t>(t.defaultDuration), 30000);
        return h;
    }
    const std::optional<std::string_view> codec = audioCodecOf(t.codec);
    const double rate =
        t.outputSamplingFrequency != 0 ? t.outputSamplingFrequency : t.samplingFrequency;
    if (!codec || t.haveVideo || !(t.samplingFrequency >= 1 && t.samplingFrequency <= INT32_MAX) ||
        !(rate >= 1 && rate <= INT32_MAX))
        return std::nullopt;
    h.kind = StreamKind::audio;
    h.codec = *codec;
    h.sampleRate = static_cast<int>(rate);
    return h;
}

}  // namespace

std::optional<FileHeader> readMatroskaHeader(const FileBytes& file) {
    const std::optional<std::int64_t> after = afterEbmlHeader(file);
    if (!after) return std::nullopt;
    const std::optional<Element> root = elementAt(file, *after);
    if (!root || root->id != segment) return std::nullopt;
    Segment s;
    s.start = root->data;
    const std::int64_t end =
        root->size ? std::min(file.bytes, root->data + *root->size) : file.bytes;
    // The top-level elements in order, up to the first Cluster.
    for (std::int64_t at = s.start; at < end;) {
        const std::optional<Element> e = elementAt(file, at);
        if (!e || e->id == cluster) break;
        if (!e->size) return std::nullopt;
        if (!readTopLevel(file, *e, at, s)) return std::nullopt;
        at = e->data + *e->size;
    }
    // Then what the SeekHeads point to, including those found on the way.
    for (std::size_t i = 0; i < s.seeks.size(); ++i) {
        const auto [id, at] = s.seeks[i];
        if (!readSought(file, id, at, s)) return std::nullopt;
    }
    if (!alreadyRead(s, info, 0) || !alreadyRead(s, tracks, 0) || s.timestampScale == 0 ||
        !(s.duration > 0))
        return std::nullopt;
    FileHeader header;
    header.format = "matroska,webm";
    // The duration in microseconds, worked out in floating point as the demuxer does.
    const double microseconds =
        s.duration * static_cast<double>(s.timestampScale) * 1000.0 / 1000000.0;
    if (!(microseconds >= 1 && microseconds < 9.2e18)) return std::nullopt;
    header.seconds = reducedFraction(static_cast<std::int64_t>(microseconds), 1000000);
    for (const Track& t : s.tracks) {
        std::optional<StreamHeader> stream = streamOf(t, s);
        if (!stream) return std::nullopt;
        if (stream->kind != StreamKind::other) header.streams.push_back(std::move(*stream));
    }
    return header;
}

std::optional<std::int64_t> matroskaDeclaredEnd(const FileBytes& file) {
    std::int64_t at = 0;
    for (int element = 0; element < 8; ++element) {
        const std::optional<Element> e = elementAt(file, at);
        if (!e || !e->size) return std::nullopt;
        if (e->id == segment) return e->data + *e->size;
        at = e->data + *e->size;
    }
    return std::nullopt;
}

}  // namespace bitrate
