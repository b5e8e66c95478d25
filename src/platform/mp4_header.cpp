// The header of an MP4 file read as FFmpeg's mov demuxer reads it, for the facts the probe
// takes: the movie's duration (mvhd), and for each track its kind (hdlr), codec and frame or
// sample rate (stsd), its samples' durations (stts) and sizes (stsz), and how its samples lie
// in chunks (stsc, stco). The demuxer turns a track's samples into an index entry each (a
// two-hour film's 518,000 are 24 MiB); only its sums are needed here, read from the tables
// as they lie in the file. A file with anything these few boxes do not say as the demuxer
// reads it (fragments, a compressed index, a second sample description, data in other
// files, a codec not in the tables below, tables that disagree) is left to the library.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/media_header.h"

namespace bitrate {
namespace {

constexpr std::uint32_t type(const char (&name)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
           static_cast<unsigned char>(name[3]);
}

std::uint64_t bigEndian(const unsigned char* b, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | b[i];
    return value;
}

// A box: its type, where its payload begins and where it ends.
struct Box {
    std::uint32_t type = 0;
    std::int64_t data = 0;
    std::int64_t end = 0;
    std::int64_t size() const { return end - data; }
};

// The box at `at` inside a parent that ends at `end`; none where its size does not fit it.
// A size of 0 runs to the parent's end, one of 1 is followed by a 64-bit size.
std::optional<Box> boxAt(const FileBytes& file, std::int64_t at, std::int64_t end) {
    unsigned char b[16];
    if (end - at < 8 || !file.read(at, b, 8)) return std::nullopt;
    std::uint64_t size = bigEndian(b, 4);
    std::int64_t header = 8;
    if (size == 1) {
        if (end - at < 16 || !file.read(at + 8, b + 8, 8)) return std::nullopt;
        size = bigEndian(b + 8, 8);
        header = 16;
    } else if (size == 0) {
        size = static_cast<std::uint64_t>(end - at);
    }
    if (size < static_cast<std::uint64_t>(header) || size > static_cast<std::uint64_t>(end - at))
        return std::nullopt;
    return Box{static_cast<std::uint32_t>(bigEndian(b + 4, 4)), at + header,
               at + static_cast<std::int64_t>(size)};
}

// The boxes inside `parent`, as the demuxer walks them: it stops where fewer than 8 bytes
// are left. False where one does not fit.
template <typename Visit>
bool eachBox(const FileBytes& file, std::int64_t from, std::int64_t end, Visit visit) {
    for (std::int64_t at = from; end - at >= 8;) {
        const std::optional<Box> box = boxAt(file, at, end);
        if (!box || !visit(*box)) return false;
        at = box->end;
    }
    return true;
}

// The big-endian number of `bytes` bytes at `offset` in the box's payload.
std::optional<std::uint64_t> numberIn(const FileBytes& file, const Box& box, std::int64_t offset,
                                      int bytes) {
    unsigned char b[8];
    if (box.size() - offset < bytes ||
        !file.read(box.data + offset, b, static_cast<std::size_t>(bytes)))
        return std::nullopt;
    return bigEndian(b, bytes);
}

// A header's time scale and duration (mvhd, mdhd): where they lie depends on its version.
struct Timing {
    std::int64_t scale = 0, duration = 0;
};

std::optional<Timing> timingIn(const FileBytes& file, const Box& box) {
    const std::optional<std::uint64_t> version = numberIn(file, box, 0, 1);
    if (!version || *version > 1) return std::nullopt;
    const bool wide = *version == 1;
    const std::optional<std::uint64_t> scale = numberIn(file, box, wide ? 20 : 12, 4);
    const std::optional<std::uint64_t> duration = numberIn(file, box, wide ? 24 : 16, wide ? 8 : 4);
    // A duration of all ones is unknown.
    if (!scale || !duration || *scale == 0 || *scale > INT32_MAX || *duration == 0 ||
        *duration == (wide ? UINT64_MAX : UINT32_MAX) || *duration > (std::uint64_t{1} << 62))
        return std::nullopt;
    return Timing{static_cast<std::int64_t>(*scale), static_cast<std::int64_t>(*duration)};
}

// What the probe needs of one track.
struct Track {
    std::uint32_t handler = 0;
    std::uint32_t format = 0;  // the sample description's four characters
    std::int64_t timeScale = 0, mediaDuration = 0;
    bool haveMdhd = false, haveHdlr = false, haveStsd = false, haveStts = false, haveStsz = false,
         haveStsc = false, haveStco = false, selfContained = false;
    int width = 0, height = 0;  // video
    int sampleRate = 0;         // audio
    std::string codec;
    std::int64_t samples = 0, sampleDurations = 0;   // stts: their count and sum
    std::int64_t sizedSamples = 0, sampleBytes = 0;  // stsz
    std::int64_t chunks = 0;                         // stco
    // stsc: the samples of every run of chunks but the last, which runs on from its first
    // chunk to the last chunk there is.
    std::int64_t runSamples = 0, lastRunFirst = 0, lastRunPerChunk = 0;
};

// What is read of the movie: its timing, the tracks read so far and the one being read.
struct Movie {
    std::optional<Timing> timing;
    std::vector<StreamHeader> streams;
    Track track;
};

using Reader = bool (*)(const FileBytes&, const Box&, Movie&);

bool readMdhd(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    const std::optional<Timing> timing = timingIn(file, box);
    if (!timing || t.haveMdhd) return false;
    t.timeScale = timing->scale;
    t.mediaDuration = timing->duration;
    t.haveMdhd = true;
    return true;
}

bool readHdlr(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    const std::optional<std::uint64_t> handler = numberIn(file, box, 8, 4);
    if (!handler || t.haveHdlr) return false;
    t.handler = static_cast<std::uint32_t>(*handler);
    t.haveHdlr = true;
    return true;
}

// The data reference: the samples are in this file (one 'url ' entry flagged so).
bool readDref(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    const std::optional<std::uint64_t> entries = numberIn(file, box, 4, 4);
    const std::optional<std::uint64_t> size = numberIn(file, box, 8, 4);
    const std::optional<std::uint64_t> entry = numberIn(file, box, 12, 4);
    const std::optional<std::uint64_t> flags = numberIn(file, box, 16, 4);
    if (entries != 1 || size != 12 || box.size() != 20 || entry != type("url ") || !flags ||
        (*flags & 1) == 0)
        return false;
    t.selfContained = true;
    return true;
}

// The descriptor at `at` of an esds box: its tag and where its payload lies.
struct Descriptor {
    int tag = 0;
    std::int64_t data = 0, end = 0;
};

std::optional<Descriptor> descriptorAt(const FileBytes& file, std::int64_t at, std::int64_t end) {
    unsigned char b[5];
    if (end - at < 2 || !file.read(at, b, 1)) return std::nullopt;
    Descriptor d{b[0], 0, 0};
    std::int64_t length = 0;
    int i = 1;
    for (; i <= 4; ++i) {
        if (!file.read(at + i, b + i, 1)) return std::nullopt;
        length = length << 7 | (b[i] & 0x7F);
        if ((b[i] & 0x80) == 0) break;
    }
    if (i > 4) return std::nullopt;
    d.data = at + i + 1;
    d.end = d.data + length;
    if (d.end > end) return std::nullopt;
    return d;
}

// The sample rate of an AAC stream's AudioSpecificConfig, where it holds one plain rate:
// the object type (1 to 4), the rate's index, the channels (0, a program configuration, is
// left to the library) and the three flags of its GASpecificConfig, all zero but the
// first, then nothing, or the extension that says the stream has no SBR, which would double
// the rate (sync 0x2B7, object type 5, its flag 0), as FFmpeg's encoder writes it.
std::optional<int> aacSampleRate(const unsigned char* asc, std::int64_t bytes) {
    std::int64_t bit = 0;
    const auto bits = [&](int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit)
            value = value << 1 | ((asc[bit / 8] >> (7 - bit % 8)) & 1);
        return value;
    };
    constexpr int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                             22050, 16000, 12000, 11025, 8000,  7350};
    const std::uint32_t objectType = bits(5), index = bits(4), channels = bits(4);
    bits(1);  // the frame length: 1024 or 960 samples, the same rate
    if (objectType < 1 || objectType > 4 || index > 12 || channels == 0 || bits(2) != 0)
        return std::nullopt;
    if (bytes > 2 && (bytes * 8 < 33 || bits(11) != 0x2B7 || bits(5) != 5 || bits(1) != 0))
        return std::nullopt;
    return rates[index];
}

// An MPEG-4 audio stream's codec from its esds: AAC, its sample rate from its configuration,
// or MP3.
bool readEsds(const FileBytes& file, const Box& box, Track& t) {
    const std::optional<Descriptor> es = descriptorAt(file, box.data + 4, box.end);
    if (!es || es->tag != 3) return false;
    unsigned char flags[3];
    if (!file.read(es->data, flags, 3)) return false;
    std::int64_t at = es->data + 3;
    if ((flags[2] & 0x80) != 0) at += 2;       // the stream it depends on
    if ((flags[2] & 0x40) != 0) return false;  // a URL: the stream lies elsewhere
    if ((flags[2] & 0x20) != 0) at += 2;       // its clock reference
    const std::optional<Descriptor> config = descriptorAt(file, at, es->end);
    unsigned char c[13];
    if (!config || config->tag != 4 || config->end - config->data < 13 ||
        !file.read(config->data, c, 13))
        return false;
    const int objectType = c[0];
    if (objectType == 0x6B) {
        t.codec = "mp3";
        return true;
    }
    if (objectType != 0x40 && (objectType < 0x66 || objectType > 0x68)) return false;
    const std::optional<Descriptor> specific = descriptorAt(file, config->data + 13, config->end);
    unsigned char asc[16] = {};
    if (!specific || specific->end - specific->data < 2 || specific->end - specific->data > 16 ||
        !file.read(specific->data, asc, static_cast<std::size_t>(specific->end - specific->data)))
        return false;
    const std::optional<int> rate = aacSampleRate(asc, specific->end - specific->data);
    if (!rate) return false;
    t.codec = "aac";
    t.sampleRate = *rate;
    return true;
}

// The boxes a sample entry of each format may hold, by its format: those that describe its
// codec's stream (the demuxer reads a box of another kind there as that kind: a DTS box
// would give an AAC stream DTS's frames).
// clang-format off
constexpr struct { std::uint32_t format, box; } entryBoxes[] = {
    {type("mp4a"), type("esds")}, {type("mp4a"), type("btrt")}, {type("mp4a"), type("chan")},
    {type("ac-3"), type("dac3")}, {type("ac-3"), type("btrt")},
    {type("Opus"), type("dOps")}, {type("Opus"), type("btrt")},
    {type("avc1"), type("avcC")}, {type("avc3"), type("avcC")}, {type("hvc1"), type("hvcC")},
    {type("hev1"), type("hvcC")}, {type("av01"), type("av1C")}, {type("vp09"), type("vpcC")},
    {type("mp4v"), type("esds")},
};
// And any video entry these, of its picture: its pixels' shape, colours, fields, bit rate.
constexpr std::uint32_t pictureBoxes[] = {type("pasp"), type("colr"), type("btrt"), type("fiel"),
                                          type("clap"), type("SmDm"), type("CoLL"), type("mdcv"),
                                          type("clli")};
// clang-format on

bool isEntryBox(std::uint32_t format, std::uint32_t box, bool video) {
    for (const auto& rule : entryBoxes)
        if (rule.format == format && rule.box == box) return true;
    return video && std::find(std::begin(pictureBoxes), std::end(pictureBoxes), box) !=
                        std::end(pictureBoxes);
}

// The one sample description: the frame of a video track, the codec and sample rate of an
// audio track, the format alone of any other.
bool readStsd(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    if (t.haveStsd || numberIn(file, box, 4, 4) != 1) return false;
    const std::optional<Box> entry = boxAt(file, box.data + 8, box.end);
    if (!entry) return false;
    t.format = entry->type;
    t.haveStsd = true;
    const bool video = t.handler == type("vide");
    if (!video && t.handler != type("soun")) return true;
    // The visual sample entry holds the frame after 24 bytes and its boxes after 78; the
    // audio sample entry a version (QuickTime's later ones are left to the library), the
    // rate in 16.16 fixed point after 24 bytes and its boxes after 28.
    const std::int64_t boxes = video ? 78 : 28;
    if (entry->size() < boxes) return false;
    if (!video) t.sampleRate = static_cast<int>(numberIn(file, *entry, 24, 2).value_or(0));
    bool esds = false;
    const bool read = eachBox(file, entry->data + boxes, entry->end, [&](const Box& child) {
        if (!isEntryBox(t.format, child.type, video)) return false;
        if (child.type != type("esds") || video) return true;
        esds = !esds && readEsds(file, child, t);
        return esds;
    });
    if (!read) return false;
    if (video) {
        t.width = static_cast<int>(numberIn(file, *entry, 24, 2).value_or(0));
        t.height = static_cast<int>(numberIn(file, *entry, 26, 2).value_or(0));
        return true;
    }
    if (numberIn(file, *entry, 8, 2) != 0) return false;
    if (t.format == type("ac-3")) t.codec = "ac3";
    if (t.format == type("Opus")) {
        t.codec = "opus";
        return t.sampleRate == 48000;
    }
    return t.format != type("mp4a") || esds;
}

// The entries of a table of `size` bytes each that begins at `offset` of the box, read in
// pieces of 64 KiB whatever their count; false where one is refused or the box ends first.
template <typename Visit>
bool eachEntry(const FileBytes& file, const Box& box, std::int64_t offset, std::int64_t entries,
               std::int64_t size, Visit visit) {
    if (entries > (box.size() - offset) / size) return false;
    unsigned char piece[64 * 1024];
    const std::int64_t perPiece = static_cast<std::int64_t>(sizeof piece) / size;
    for (std::int64_t done = 0; done < entries;) {
        const std::int64_t now = std::min(entries - done, perPiece);
        if (!file.read(box.data + offset + done * size, piece,
                       static_cast<std::size_t>(now * size)))
            return false;
        for (std::int64_t i = 0; i < now; ++i)
            if (!visit(done + i, piece + i * size)) return false;
        done += now;
    }
    return true;
}

// The samples' durations: their count and sum, with each duration below 2^31 (larger ones
// the demuxer takes as corrections) and the last no outlier (which older demuxers replace).
bool readStts(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    const std::int64_t entries = static_cast<std::int64_t>(numberIn(file, box, 4, 4).value_or(0));
    if (t.haveStts || entries == 0) return false;
    t.haveStts = true;
    return eachEntry(file, box, 8, entries, 8,
                     [&](std::int64_t i, const unsigned char* entry) {
                         const std::int64_t count = static_cast<std::int64_t>(bigEndian(entry, 4));
                         const std::int64_t duration =
                             static_cast<std::int64_t>(bigEndian(entry + 4, 4));
                         if (duration > INT32_MAX) return false;
                         if (i + 1 == entries && i > 0 && count == 1 && t.samples > 100 &&
                             duration / 10 > t.sampleDurations / t.samples)
                             return false;
                         // Each product is below 2^63; the sum is kept below 2^62.
                         if (count * duration > INT64_MAX / 2 - t.sampleDurations) return false;
                         t.samples += count;
                         t.sampleDurations += count * duration;
                         return t.samples <= INT32_MAX;
                     }) &&
           t.samples > 0 && t.sampleDurations > 0;
}

// The samples' sizes, summed: a size for every sample (one size for all is left to the
// library), none over 2^30, which the demuxer refuses.
bool readStsz(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    const std::int64_t count = static_cast<std::int64_t>(numberIn(file, box, 8, 4).value_or(0));
    if (t.haveStsz || numberIn(file, box, 4, 4) != 0 || count == 0) return false;
    t.sizedSamples = count;
    t.haveStsz = true;
    return eachEntry(file, box, 12, count, 4, [&](std::int64_t, const unsigned char* entry) {
        const std::int64_t size = static_cast<std::int64_t>(bigEndian(entry, 4));
        t.sampleBytes += size;
        return size <= 0x3FFFFFFF;
    });
}

// The samples the chunks hold: runs of chunks of one count each, all of the one description,
// each run's first chunk after the one before.
bool readStsc(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    const std::int64_t entries = static_cast<std::int64_t>(numberIn(file, box, 4, 4).value_or(0));
    if (t.haveStsc || entries == 0) return false;
    t.haveStsc = true;
    std::int64_t previous = 0;
    return eachEntry(file, box, 8, entries, 12, [&](std::int64_t i, const unsigned char* entry) {
        const std::int64_t first = static_cast<std::int64_t>(bigEndian(entry, 4));
        const std::int64_t perChunk = static_cast<std::int64_t>(bigEndian(entry + 4, 4));
        if (first <= previous || perChunk < 1 || perChunk > INT32_MAX ||
            bigEndian(entry + 8, 4) != 1)
            return false;
        if (i > 0) t.runSamples += t.lastRunPerChunk * (first - previous);  // below 2^63
        t.lastRunFirst = previous = first;
        t.lastRunPerChunk = perChunk;
        return t.runSamples <= INT32_MAX;
    });
}

bool readStco(const FileBytes& file, const Box& box, Movie& m) {
    Track& t = m.track;
    const std::int64_t entries = static_cast<std::int64_t>(numberIn(file, box, 4, 4).value_or(0));
    const std::int64_t width = box.type == type("co64") ? 8 : 4;
    if (t.haveStco || entries == 0 || entries > (box.size() - 8) / width) return false;
    t.chunks = entries;
    t.haveStco = true;
    return true;
}

// The other tables of samples the demuxer reads (key frames, composition offsets, sample
// groups) hold as many entries as they say, as it reads them whole, past its box's end.
// One that says more is left to it.
bool readCountedTable(const FileBytes& file, const Box& box, Movie&) {
    // clang-format off
    constexpr struct { std::uint32_t type; std::int64_t count, entry; } tables[] = {
        {type("stss"), 4, 4}, {type("stps"), 4, 4}, {type("ctts"), 4, 8}, {type("sbgp"), 8, 8},
    };
    // clang-format on
    for (const auto& table : tables) {
        if (table.type != box.type) continue;
        std::int64_t countAt = table.count;
        if (box.type == type("sbgp") && numberIn(file, box, 0, 1) == 1) countAt += 4;
        const std::optional<std::uint64_t> entries = numberIn(file, box, countAt, 4);
        return entries &&
               static_cast<std::int64_t>(*entries) <= (box.size() - countAt - 4) / table.entry;
    }
    return true;
}

bool readBoxesOf(const FileBytes& file, const Box& parent, Movie& m);

bool readMvhd(const FileBytes& file, const Box& box, Movie& m) {
    const std::optional<Timing> timing = timingIn(file, box);
    if (!timing || m.timing) return false;
    m.timing = timing;
    return true;
}

std::optional<StreamHeader> streamOf(const Track& t);

bool readTrak(const FileBytes& file, const Box& box, Movie& m) {
    m.track = {};
    if (!readBoxesOf(file, box, m)) return false;
    std::optional<StreamHeader> stream = streamOf(m.track);
    if (!stream) return false;
    m.streams.push_back(std::move(*stream));
    return true;
}

// A data handler of QuickTime's (in minf): none that names a kind of media.
bool readDataHandler(const FileBytes& file, const Box& box, Movie&) {
    return numberIn(file, box, 4, 4) == type("dhlr");
}

// A meta box, a full box in MP4 but not in QuickTime: its boxes begin with its handler.
bool readMeta(const FileBytes& file, const Box& box, Movie& m) {
    for (const std::int64_t skip : {0, 4}) {
        if (numberIn(file, box, skip + 4, 4) == type("hdlr"))
            return readBoxesOf(file, Box{box.type, box.data + skip, box.end}, m);
    }
    return false;
}

bool descend(const FileBytes& file, const Box& box, Movie& m) { return readBoxesOf(file, box, m); }

bool pass(const FileBytes&, const Box&, Movie&) { return true; }

constexpr std::uint32_t fileLevel = 0;

// Every box the demuxer may meet on the way to those read, by the box it is in: what is read
// of it, or that it is passed over. The demuxer reads a box of a type it knows wherever it
// lies (a sample table in the user data would be taken as the track's): any other box is
// left to it. The user data holds metadata alone, by four characters that begin with 0xA9
// or by the names below.
// clang-format off
constexpr struct { std::uint32_t parent, box; Reader read; } boxRules[] = {
    {fileLevel, type("ftyp"), pass},    {fileLevel, type("free"), pass},
    {fileLevel, type("skip"), pass},    {fileLevel, type("wide"), pass},
    {fileLevel, type("mdat"), pass},    {fileLevel, type("moov"), descend},
    {type("moov"), type("mvhd"), readMvhd}, {type("moov"), type("trak"), readTrak},
    {type("moov"), type("udta"), descend},  {type("moov"), type("meta"), readMeta},
    {type("moov"), type("iods"), pass},     {type("moov"), type("free"), pass},
    {type("trak"), type("tkhd"), pass},     {type("trak"), type("edts"), descend},
    {type("trak"), type("mdia"), descend},  {type("trak"), type("udta"), descend},
    {type("trak"), type("tref"), pass},     {type("trak"), type("free"), pass},
    {type("edts"), type("elst"), pass},
    {type("mdia"), type("mdhd"), readMdhd}, {type("mdia"), type("hdlr"), readHdlr},
    {type("mdia"), type("minf"), descend},
    {type("minf"), type("vmhd"), pass},     {type("minf"), type("smhd"), pass},
    {type("minf"), type("nmhd"), pass},     {type("minf"), type("gmhd"), pass},
    {type("minf"), type("sthd"), pass},     {type("minf"), type("hdlr"), readDataHandler},
    {type("minf"), type("dinf"), descend},  {type("minf"), type("stbl"), descend},
    {type("dinf"), type("dref"), readDref},
    {type("stbl"), type("stsd"), readStsd}, {type("stbl"), type("stts"), readStts},
    {type("stbl"), type("stsz"), readStsz}, {type("stbl"), type("stsc"), readStsc},
    {type("stbl"), type("stco"), readStco}, {type("stbl"), type("co64"), readStco},
    {type("stbl"), type("stss"), readCountedTable}, {type("stbl"), type("stps"), readCountedTable},
    {type("stbl"), type("ctts"), readCountedTable}, {type("stbl"), type("sbgp"), readCountedTable},
    {type("stbl"), type("sgpd"), pass},     {type("stbl"), type("sdtp"), pass},
    {type("stbl"), type("cslg"), pass},
    {type("udta"), type("meta"), readMeta}, {type("udta"), type("chpl"), pass},
    {type("udta"), type("name"), pass},     {type("udta"), type("XMP_"), pass},
    {type("meta"), type("hdlr"), pass},     {type("meta"), type("ilst"), descend},
    {type("meta"), type("keys"), pass},     {type("meta"), type("free"), pass},
};
// The items of iTunes metadata (ilst) besides those that begin with 0xA9.
constexpr std::uint32_t metadataItems[] = {
    type("covr"), type("trkn"), type("disk"), type("cpil"), type("tmpo"), type("gnre"),
    type("aART"), type("desc"), type("ldes"), type("tvsh"), type("tven"), type("tvsn"),
    type("tves"), type("tvnn"), type("stik"), type("hdvd"), type("pgap"), type("apID"),
    type("cprt"), type("soal"), type("soar"), type("sonm"), type("soaa"), type("soco"),
    type("sosn"), type("purd"), type("rtng"), type("akID"), type("egid"), type("pcst"),
    type("catg"), type("keyw"), type("----"),
};
// clang-format on

bool isMetadata(std::uint32_t parent, std::uint32_t box) {
    if (parent != type("udta") && parent != type("ilst")) return false;
    if (box >> 24 == 0xA9) return true;
    return parent == type("ilst") && std::find(std::begin(metadataItems), std::end(metadataItems),
                                               box) != std::end(metadataItems);
}

bool readBoxesOf(const FileBytes& file, const Box& parent, Movie& m) {
    const std::int64_t from = parent.type == fileLevel ? 0 : parent.data;
    return eachBox(file, from, parent.end, [&](const Box& box) {
        for (const auto& rule : boxRules)
            if (rule.parent == parent.type && rule.box == box.type) return rule.read(file, box, m);
        return isMetadata(parent.type, box.type);
    });
}

// The codecs of the video tracks the probe reads; any other is left to the library.
constexpr std::uint32_t videoFormats[] = {type("avc1"), type("avc3"), type("hvc1"), type("hev1"),
                                          type("mp4v"), type("av01"), type("vp09")};
// The formats of tracks that are neither: subtitles, time codes, chapters' text.
constexpr std::uint32_t otherFormats[] = {type("tx3g"), type("text"), type("tmcd"),
                                          type("wvtt"), type("stpp"), type("c608")};

template <std::size_t n>
bool isOneOf(std::uint32_t format, const std::uint32_t (&formats)[n]) {
    return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

// The track as the library's stream: none where the demuxer would read it otherwise.
std::optional<StreamHeader> streamOf(const Track& t) {
    StreamHeader s;
    if (!t.haveHdlr || !t.haveStsd) return std::nullopt;
    const bool video = t.handler == type("vide"), audio = t.handler == type("soun");
    if (!video && !audio) {
        if (!isOneOf(t.format, otherFormats)) return std::nullopt;
        return s;
    }
    // Every table the demuxer needs to index the samples, and all of them in this file.
    if (!t.haveMdhd || !t.haveStts || !t.haveStsz || !t.haveStsc || !t.haveStco ||
        !t.selfContained || t.lastRunFirst > t.chunks)
        return std::nullopt;
    // The demuxer counts the frames from stts, and takes the shorter of the media's
    // duration and the samples' as the track's.
    const std::int64_t duration = std::min(t.mediaDuration, t.sampleDurations);
    if (video) {
        if (!isOneOf(t.format, videoFormats) || t.width <= 0 || t.height <= 0 ||
            t.timeScale > INT64_MAX / t.samples)
            return std::nullopt;
        s.kind = StreamKind::video;
        s.width = t.width;
        s.height = t.height;
        s.frames = t.samples;
        s.framesPerSecond = nearestFraction(t.timeScale * t.samples, t.sampleDurations, INT32_MAX);
        return s;
    }
    // An audio track's rate: its samples' bytes over its duration, in whole bits a second,
    // where the chunks hold every sample once. A single sample duration of 1 is the old
    // uncompressed layout, which the demuxer reads by chunks.
    const std::int64_t chunked = t.runSamples + t.lastRunPerChunk * (t.chunks - t.lastRunFirst + 1);
    if (t.codec.empty() || t.sampleRate <= 0 || chunked != t.sizedSamples ||
        t.sampleDurations == t.samples || t.sampleBytes > INT64_MAX / 8 / t.timeScale)
        return std::nullopt;
    s.kind = StreamKind::audio;
    s.codec = t.codec;
    s.sampleRate = t.sampleRate;
    s.frames = t.samples;
    s.bitRate = t.sampleBytes * 8 * t.timeScale / duration;
    return s;
}

}  // namespace

std::optional<FileHeader> readMp4Header(const FileBytes& file) {
    const std::optional<Box> first = boxAt(file, 0, file.bytes);
    if (!first || first->type != type("ftyp")) return std::nullopt;
    // The file's boxes: one moov, and none of a fragmented file.
    int moovs = 0;
    const bool plain = eachBox(file, 0, file.bytes, [&](const Box& box) {
        moovs += box.type == type("moov");
        return true;
    });
    Movie movie;
    if (!plain || moovs != 1 || !readBoxesOf(file, Box{fileLevel, 0, file.bytes}, movie) ||
        !movie.timing)
        return std::nullopt;
    FileHeader header;
    header.format = "mov,mp4,m4a,3gp,3g2,mj2";
    // The movie's duration in microseconds, as the demuxer gives it.
    const std::int64_t microseconds =
        rescaledNearest(movie.timing->duration, 1000000, movie.timing->scale);
    if (microseconds <= 0) return std::nullopt;
    header.seconds = reducedFraction(microseconds, 1000000);
    header.streams = std::move(movie.streams);
    return header;
}

bool isMp4WithoutIndex(const FileBytes& file) {
    const std::optional<Box> first = boxAt(file, 0, file.bytes);
    if (!first || first->type != type("ftyp")) return false;
    bool moov = false;
    eachBox(file, 0, file.bytes, [&](const Box& box) {
        moov = moov || box.type == type("moov");
        return !moov;
    });
    return !moov;
}

}  // namespace bitrate
