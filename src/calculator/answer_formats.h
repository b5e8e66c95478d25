#pragma once
// The answers of the command line as their formats write them: text (the answers alone, a
// line each), CSV (a header, then a row a film with the values given and an error column)
// and JSON (an object a film, a line each). A film with no answer keeps its place: an
// empty line, a row with its error, an object with the values given and its error. Every
// format reads the one answer record; the formats are one table, whose names the command
// line, `--help`, the manual page and the completion all give.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bitrate {

enum class AnswerFormat : std::uint8_t { text, csv, json };

// The values an answer was asked for with, as given: the texts of the command line (the
// audio lists joined by commas) or the fields of a batch row.
struct GivenValues {
    std::string_view time, audio, size, name;
};

// One film's answer. The figures are texts of numbers; one that the question does not give
// stays empty.
struct Answer {
    GivenValues given;
    std::string timeSeconds, audioKbps, audioBitsPerSecond;
    std::string sizeBytes;  // the size given, in whole bytes, rounded down
    std::string videoKbps, videoBitsPerSecond;
    std::string bitsPerPixel;         // with --frame
    std::string fileSize, fileBytes;  // the reverse question's (--video), rounded up
    // A film from its file: its frame and rate, its frames, and whether its file's limit
    // held its rate back ("true", "false"); its name is the file's.
    std::string width, height, framesPerSecond, frames, capped;
    std::string error;  // why there is no answer, bare; empty for an answer
};

// What every answer of a run has in common, which the columns follow.
struct AnswerLayout {
    bool reverse = false;       // --video: the file size is the answer
    bool framed = false;        // --frame: the bits per pixel too
    bool films = false;         // -i: a row a film's file, with its frame
    std::string_view sizeUnit;  // the unit of the reverse question's file size
};

// A film encoded to its size (-o): what was asked, each second pass, and what is kept.
struct EncodedTry {
    std::string videoBitsPerSecond, fileBytes;
    bool fits = false, kept = false;
};
struct EncodeReport {
    std::string_view input, output;
    std::string sizeBytes;           // the size asked, which no file kept passes
    std::string videoBitsPerSecond;  // the rate that fills it, the answer's
    std::vector<EncodedTry> tries;
    std::string keptPath;  // OUT, or the last try's temporary name; empty: nothing kept
    std::string message;   // the outcome in words, bare, a try a line below it
    std::string error;     // why OUT was not made, bare; empty where it was
};

struct AnswerFormatEntry {
    std::string_view name;
    AnswerFormat format;
    // What comes before the first answer (the CSV header), and one answer.
    void (*header)(std::string& out, const AnswerLayout& layout);
    void (*answer)(std::string& out, const AnswerLayout& layout, const Answer& answer);
    // A film encoded: text gives the message of a file made (a failure is the diagnostic's),
    // CSV a row a try, JSON one object with its tries.
    void (*encoded)(std::string& out, const EncodeReport& report);
};

// The formats, in the order `--help` names them.
std::span<const AnswerFormatEntry> answerFormats();
// The format of `name`, or null for a name that is none.
const AnswerFormatEntry* findAnswerFormat(std::string_view name);
const AnswerFormatEntry& answerFormat(AnswerFormat format);

}  // namespace bitrate
