/*
 * Writes answers and encode reports as text lines, CSV rows or JSON objects, appending to a string
 * the caller owns. The table `formats` ties each format's name and enumerator to its header,
 * answer and report writers, and the three functions at the end give access to it. The
 * `AnswerLayout` chooses the columns, so a CSV header matches its rows only when both get the same
 * layout. A nonempty `error` marks a failure. Figures arrive as finished text and are copied
 * unchanged, while in CSV and JSON given values, paths and errors are quoted as the format needs.
 */
#include "calculator/answer_formats.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"

namespace bitrate {
namespace {

// Asked by all three formats, so that the column appears in each under the same condition.
bool showsBitsPerPixel(const AnswerLayout& layout) { return layout.framed && !layout.reverse; }

// The figures of a film's row, after its name, in their order; then its share of the size,
// or the reverse question's file.
struct FilmColumn {
    // Serves both as the CSV heading and as the JSON key.
    std::string_view key;
    // A pointer to member: `answer.*column.figure` reads the figure from any answer, so header and
    // rows can walk the same table and stay in step.
    const std::string Answer::*figure;
};
// clang-format off
constexpr FilmColumn filmColumns[] = {
    {"time_seconds", &Answer::timeSeconds}, {"audio_kbps", &Answer::audioKbps},
    {"audio_bits_per_second", &Answer::audioBitsPerSecond}, {"width", &Answer::width},
    {"height", &Answer::height}, {"fps", &Answer::framesPerSecond}, {"frames", &Answer::frames},
    {"bits_per_pixel", &Answer::bitsPerPixel}, {"video_kbps", &Answer::videoKbps},
    {"video_bits_per_second", &Answer::videoBitsPerSecond},
};
// `capped` is a text like the others and goes into JSON without quotes, so it has to be a valid
// JSON literal as it stands.
constexpr FilmColumn shareColumns[] = {{"size_bytes", &Answer::sizeBytes}, {"capped", &Answer::capped}};
// The key `file_size` is used in JSON only; `csvHeader` puts the unit into the heading instead.
constexpr FilmColumn fileColumns[] = {{"file_bytes", &Answer::fileBytes}, {"file_size", &Answer::fileSize}};
// clang-format on

std::span<const FilmColumn> lastColumns(const AnswerLayout& layout) {
    // The span refers to a static table, so it stays valid after the return.
    if (layout.reverse) return fileColumns;
    return shareColumns;
}

// ---------------------------------------------------------------------------------------
// Text: the answers alone; an empty line for each of a failed answer's, so that the lines
// keep their places.

void noHeader(std::string&, const AnswerLayout&) {}

void textAnswer(std::string& out, const AnswerLayout& layout, const Answer& answer) {
    // A failure changes what the lines hold, not how many there are: with bits per pixel shown, it
    // gives two empty lines.
    const bool failed = !answer.error.empty();
    if (layout.reverse) {
        out.append(failed ? "" : answer.fileSize).append("\n");
        return;
    }
    out.append(failed ? "" : answer.videoKbps).append("\n");
    if (showsBitsPerPixel(layout)) out.append(failed ? "" : answer.bitsPerPixel).append("\n");
}

void textEncoded(std::string& out, const EncodeReport& report) {
    // A report with an error adds nothing here; the other two formats write the error out.
    if (report.error.empty()) out.append(report.message).append("\n");
}

// ---------------------------------------------------------------------------------------
// CSV: the values given, then the answers, then why there is none (empty for an answer).

// A field, quoted when it holds a comma, a quote or a line end; its bytes as they are.
void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csvHeader(std::string& out, const AnswerLayout& layout) {
    // The branches and the order of columns here must match those of `csvAnswer`; a column added
    // to one has to be added to the other.
    if (layout.films) {
        out.append("name");
        for (const FilmColumn& column : filmColumns) out.append(",").append(column.key);
        // The file's size in the unit asked for, as a film given by its values names it.
        for (const FilmColumn& column : lastColumns(layout)) {
            // Comparing member pointers picks out the one column whose heading depends on the
            // layout. A reverse film row thus ends in file_bytes, then file_ with the unit, then
            // error.
            if (column.figure == &Answer::fileSize) {
                out.append(",file_").append(layout.sizeUnit);
            } else {
                out.append(",").append(column.key);
            }
        }
    } else if (layout.reverse) {
        out.append("time,audio,name,file_").append(layout.sizeUnit);
    } else {
        out.append("time,audio,size,name,video_kbps");
        if (showsBitsPerPixel(layout)) out.append(",bits_per_pixel");
    }
    out.append(",error\n");
}

void csvAnswer(std::string& out, const AnswerLayout& layout, const Answer& answer) {
    const GivenValues& given = answer.given;
    if (layout.films) {
        appendCsvField(out, given.name);
        // Copied without asking whether the answer failed: an empty figure still gets its comma,
        // so every row has the same number of fields.
        for (const FilmColumn& column : filmColumns) out.append(",").append(answer.*column.figure);
        for (const FilmColumn& column : lastColumns(layout))
            out.append(",").append(answer.*column.figure);
        out += ',';
        appendCsvField(out, answer.error);
        out += '\n';
        return;
    }
    // A value that was not given becomes an empty field, the same as one given empty; only JSON
    // tells the two apart.
    for (const std::string_view field : {given.time, given.audio}) {
        appendCsvField(out, field);
        out += ',';
    }
    // The reverse question has no size column, in the header or here.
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
        if (showsBitsPerPixel(layout)) out.append(",").append(answer.bitsPerPixel);
    }
    out += ',';
    appendCsvField(out, answer.error);
    out += '\n';
}

// A row a try (one with no try where none was made): the film, the size and the rate asked,
// the try's rate and file, whether it fits and is kept, and why OUT was not made.
void csvEncoded(std::string& out, const EncodeReport& report) {
    out.append(
        "name,output,size_bytes,video_bits_per_second,try,try_video_bits_per_second,"
        "file_bytes,fits,kept,kept_as,error\n");
    // At least one row, so that a report without tries still shows its film and its error.
    const std::size_t rows = std::max<std::size_t>(report.tries.size(), 1);
    for (std::size_t i = 0; i < rows; ++i) {
        appendCsvField(out, report.input);
        out += ',';
        appendCsvField(out, report.output);
        out.append(",").append(report.sizeBytes).append(",").append(report.videoBitsPerSecond);
        if (i < report.tries.size()) {
            const EncodedTry& tried = report.tries[i];
            // Tries are numbered from 1 in the output.
            out.append(",").append(std::to_string(i + 1)).append(",");
            out.append(tried.videoBitsPerSecond).append(",").append(tried.fileBytes);
            // The second text ends in the comma that comes before `kept_as`.
            out.append(tried.fits ? ",true" : ",false").append(tried.kept ? ",true," : ",false,");
        } else {
            // Six commas, as many as the branch above writes: they leave try, rate, file, fits and
            // kept empty and put `kept_as` in its place.
            out.append(",,,,,,");
        }
        // The kept path and the error belong to the whole report, so each of its rows repeats
        // them.
        appendCsvField(out, report.keptPath);
        out += ',';
        appendCsvField(out, report.error);
        out += '\n';
    }
}

// ---------------------------------------------------------------------------------------
// JSON: an object a line, always valid UTF-8.

// A string, its bytes that are no UTF-8 each sequence as U+FFFD.
void appendJsonString(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // The loop has no step of its own: each path through the body must move `p` on, or it would
    // never end.
    for (std::size_t p = 0; p < text.size();) {
        const Utf8Character character = utf8CharacterAt(text, p);
        if (character.length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Moves on by one byte only, so a valid character right after a bad byte is kept. A
            // three-byte character cut off after two bytes gives two replacement characters.
            ++p;
            continue;
        }
        const char c = text[p];
        // Safe to test on the single byte: a longer UTF-8 character never begins with an ASCII
        // value.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (character.code < 0x20) {
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out.append(text.substr(p, character.length));
        }
        p += character.length;
    }
    out += '"';
}

// `"key":` behind a comma unless it opens the object.
void appendKey(std::string& out, std::string_view key) {
    // Judges by the last character written, so `out` must not be empty and the object's brace must
    // come first. No value written here ends in an opening brace, so the test cannot mistake a
    // value for a new object.
    out.append(out.back() == '{' ? "\"" : ",\"").append(key).append("\":");
}

// Neither quotes nor checks `number`: the caller must pass a complete JSON literal, which may also
// be `true` or `false`.
void appendNumber(std::string& out, std::string_view key, std::string_view number) {
    appendKey(out, key);
    out.append(number);
}

void appendString(std::string& out, std::string_view key, std::string_view text) {
    appendKey(out, key);
    appendJsonString(out, text);
}

// A failed answer: the values that were given, as texts, and why there is no answer.
void jsonFailure(std::string& out, const AnswerLayout& layout, const Answer& answer) {
    const GivenValues& given = answer.given;
    const std::pair<std::string_view, std::string_view> values[] = {
        {"time", given.time},
        {"audio", given.audio},
        {"size", layout.reverse ? std::string_view{} : given.size},
        {"name", given.name}};
    for (const auto& [key, value] : values) {
        // A null pointer means not given, and the key is left out; an empty text that was given is
        // written as "". The size of a reverse question is made null above for this reason.
        if (value.data() != nullptr) appendString(out, key, value);
    }
    appendString(out, "error", answer.error);
}

void jsonAnswer(std::string& out, const AnswerLayout& layout, const Answer& answer) {
    out += '{';
    // Tested before the layout, so a failed film has the keys of `jsonFailure` and none of the
    // film columns.
    if (!answer.error.empty()) {
        jsonFailure(out, layout, answer);
        out += "}\n";
        return;
    }
    // Film objects take their keys from the same tables as the CSV columns, so a new table entry
    // shows up in both formats.
    if (layout.films) {
        appendString(out, "name", answer.given.name);
        for (const FilmColumn& column : filmColumns)
            appendNumber(out, column.key, answer.*column.figure);
        for (const FilmColumn& column : lastColumns(layout))
            appendNumber(out, column.key, answer.*column.figure);
        if (layout.reverse) appendString(out, "size_unit", layout.sizeUnit);
        out += "}\n";
        return;
    }
    appendNumber(out, "time_seconds", answer.timeSeconds);
    appendNumber(out, "audio_kbps", answer.audioKbps);
    appendNumber(out, "audio_bits_per_second", answer.audioBitsPerSecond);
    if (layout.reverse) {
        appendNumber(out, "file_bytes", answer.fileBytes);
    } else {
        appendNumber(out, "size_bytes", answer.sizeBytes);
    }
    appendNumber(out, "video_kbps", answer.videoKbps);
    appendNumber(out, "video_bits_per_second", answer.videoBitsPerSecond);
    if (showsBitsPerPixel(layout)) appendNumber(out, "bits_per_pixel", answer.bitsPerPixel);
    if (layout.reverse) {
        appendNumber(out, "file_size", answer.fileSize);
        appendString(out, "size_unit", layout.sizeUnit);
    }
    // The name comes last and only if one was given, whereas a film's object always starts with
    // it.
    if (answer.given.name.data() != nullptr) appendString(out, "name", answer.given.name);
    out += "}\n";
}

void jsonEncoded(std::string& out, const EncodeReport& report) {
    out += '{';
    appendString(out, "name", report.input);
    appendString(out, "output", report.output);
    appendNumber(out, "size_bytes", report.sizeBytes);
    appendNumber(out, "video_bits_per_second", report.videoBitsPerSecond);
    appendKey(out, "tries");
    out += '[';
    for (const EncodedTry& tried : report.tries) {
        // Right after the bracket no comma is due; after an earlier try the last character is its
        // closing brace.
        if (out.back() != '[') out += ',';
        out += '{';
        appendNumber(out, "video_bits_per_second", tried.videoBitsPerSecond);
        appendNumber(out, "file_bytes", tried.fileBytes);
        // Passed as a number because that leaves the word unquoted, which makes it a JSON boolean.
        appendNumber(out, "fits", tried.fits ? "true" : "false");
        appendNumber(out, "kept", tried.kept ? "true" : "false");
        out += '}';
    }
    out += ']';
    // Left out when empty, where the CSV row keeps an empty field.
    if (!report.keptPath.empty()) appendString(out, "kept_as", report.keptPath);
    if (!report.error.empty()) appendString(out, "error", report.error);
    out += "}\n";
}

// clang-format off
constexpr std::array<AnswerFormatEntry, 3> formats = {{
    {"text", AnswerFormat::text, noHeader,  textAnswer, textEncoded},
    {"csv",  AnswerFormat::csv,  csvHeader, csvAnswer,  csvEncoded},
    {"json", AnswerFormat::json, noHeader,  jsonAnswer, jsonEncoded},
}};
// clang-format on
static_assert(formats[static_cast<std::size_t>(AnswerFormat::json)].format == AnswerFormat::json);

}  // namespace

// The table is static, so the span, and the entries the next two functions give out, stay valid
// for the whole run.
std::span<const AnswerFormatEntry> answerFormats() { return formats; }

// Matches the whole name, case included; an unknown name gives nullptr, which the caller has to
// check.
const AnswerFormatEntry* findAnswerFormat(std::string_view name) {
    for (const AnswerFormatEntry& entry : formats) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

const AnswerFormatEntry& answerFormat(AnswerFormat format) {
    // The enumerator's value is the index, so the rows of `formats` must stand in the order of the
    // enumerators.
    return formats[static_cast<std::size_t>(format)];
}

}  // namespace bitrate
