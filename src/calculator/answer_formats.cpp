#include "calculator/answer_formats.h"

#include <array>

namespace bitrate {
namespace {

// ---------------------------------------------------------------------------------------
// Text: the answers alone.

void noHeader(std::string&, const AnswerLayout&) {}

void textAnswer(std::string& out, const AnswerLayout& layout, const Answer& answer) {
    if (layout.reverse) {
        out.append(answer.fileSize).append("\n");
        return;
    }
    out.append(answer.videoKbps).append("\n");
    if (layout.framed) out.append(answer.bitsPerPixel).append("\n");
}

// ---------------------------------------------------------------------------------------
// CSV: the values given, then the answers.

// A field, quoted when it holds a comma, a quote or a line end; its bytes as they are.
void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csvHeader(std::string& out, const AnswerLayout& layout) {
    if (layout.reverse) {
        out.append("time,audio,name,file_").append(layout.sizeUnit).append("\n");
        return;
    }
    out.append("time,audio,size,name,video_kbps");
    if (layout.framed) out.append(",bits_per_pixel");
    out.append("\n");
}

void csvAnswer(std::string& out, const AnswerLayout& layout, const Answer& answer) {
    const GivenValues& given = answer.given;
    for (const std::string_view field : {given.time, given.audio}) {
        appendCsvField(out, field);
        out += ',';
    }
    if (!layout.reverse) {
        appendCsvField(out, given.size);
        out += ',';
    }
    appendCsvField(out, given.name);
    out += ',';
    if (layout.reverse) {
        out.append(answer.fileSize);
    } else {
        out.append(answer.videoKbps);
        if (layout.framed) out.append(",").append(answer.bitsPerPixel);
    }
    out += '\n';
}

// ---------------------------------------------------------------------------------------
// JSON: an object a line.

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// `"key":value`, behind a comma unless it opens the object.
void appendMember(std::string& out, std::string_view key, std::string_view number) {
    out.append(out.back() == '{' ? "\"" : ",\"").append(key).append("\":").append(number);
}

void jsonAnswer(std::string& out, const AnswerLayout& layout, const Answer& answer) {
    out += '{';
    appendMember(out, "time_seconds", answer.timeSeconds);
    appendMember(out, "audio_kbps", answer.audioKbps);
    appendMember(out, "audio_bits_per_second", answer.audioBitsPerSecond);
    if (layout.reverse) {
        appendMember(out, "file_bytes", answer.fileBytes);
    } else {
        appendMember(out, "size_bytes", answer.sizeBytes);
    }
    appendMember(out, "video_kbps", answer.videoKbps);
    appendMember(out, "video_bits_per_second", answer.videoBitsPerSecond);
    if (layout.framed && !layout.reverse) {
        appendMember(out, "bits_per_pixel", answer.bitsPerPixel);
    }
    if (layout.reverse) {
        appendMember(out, "file_size", answer.fileSize);
        out.append(",\"size_unit\":");
        appendJsonString(out, layout.sizeUnit);
    }
    if (answer.given.name.data() != nullptr) {  // given, even empty
        out.append(",\"name\":");
        appendJsonString(out, answer.given.name);
    }
    out += "}\n";
}

// clang-format off
constexpr std::array<AnswerFormatEntry, 3> formats = {{
    {"text", AnswerFormat::text, noHeader,  textAnswer},
    {"csv",  AnswerFormat::csv,  csvHeader, csvAnswer},
    {"json", AnswerFormat::json, noHeader,  jsonAnswer},
}};
// clang-format on
static_assert(formats[static_cast<std::size_t>(AnswerFormat::json)].format == AnswerFormat::json);

}  // namespace

std::span<const AnswerFormatEntry> answerFormats() { return formats; }

const AnswerFormatEntry* findAnswerFormat(std::string_view name) {
    for (const AnswerFormatEntry& entry : formats) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

const AnswerFormatEntry& answerFormat(AnswerFormat format) {
    return formats[static_cast<std::size_t>(format)];
}

}  // namespace bitrate
