/*
 * Builds the table of worked runs and the helpers that tests use to look up, reshape and compare
 * them. The expected output is put together from text lines that end in CR LF, with the dialogue
 * common to most rows made by one function and the result or error report added per row. The
 * lookups hand out views of that one constant table, so nothing is copied and a reference stays
 * valid until the program exits. Comparison goes byte by byte, except where the expected text
 * holds the location placeholder.
 */
#include "support/transcripts.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace bitrate {
namespace {

// Each element gets its own CR LF, the last one included, so {"", "x"} becomes "\r\nx\r\n" and an
// empty element is a blank row.
std::string transcript(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// Covers the dialogue up to the echoed file size and its line end; the row appends the blank line
// and the result or report. It fits only runs where all five answers are taken at the first try,
// so "rejected" and "pastEndOfFile" spell out their own text.
std::string answered(const std::string& hours, const std::string& minutes,
                     const std::string& seconds, const std::string& audio,
                     const std::string& size) {
    return transcript({"DIVX bitrate calculator", "by the bitrate developers", "", "Video",
                       "Hours: " + hours, "Minutes: " + minutes, "Seconds: " + seconds, "", "Audio",
                       "Bitrate (kilobits/sec): " + audio, "", "Output",
                       "Desired filesize (megabytes): " + size});
}

// Stops at the colon because the next character varies: a space before 933, a minus sign directly
// before 19773.
constexpr std::string_view resultLine = "DIVX video bitrate should be:";

// clang-format off
const Transcript transcripts[] = {
    {"film", "1\r\n30\r\n0\r\n128\r\n700\r\n",
     answered("1", "30", "0", "128", "700") + transcript({"", "DIVX video bitrate should be: 933kbps"})},
    {"twoHours", "2\n0\n0\n192\n1400\n",
     answered("2", "0", "0", "192", "1400") + transcript({"", "DIVX video bitrate should be: 1400kbps"})},
    {"minutesAndSeconds", "0\r45\r30\r96\r350\r",
     answered("0", "45", "30", "96", "350") + transcript({"", "DIVX video bitrate should be: 954kbps"})},
    {"fractionOfAnHour", "1.5\n0\n0\n112\n650\n",
     answered("1.5", "0", "0", "112", "650") + transcript({"", "DIVX video bitrate should be: 874kbps"})},
    {"negative", "1\n0\n0\n20000\n100\n",
     answered("1", "0", "0", "20000", "100") + transcript({"", "DIVX video bitrate should be:-19773kbps"})},
    {"exponentForm", "0\n0\n1\n0\n2000\n",
     answered("0", "0", "1", "0", "2000") + transcript({"", "DIVX video bitrate should be: 1.6384E+07kbps"})},
    {"zero", "1\n30\n0\n0\n0\n",
     answered("1", "30", "0", "0", "0") + transcript({"", "DIVX video bitrate should be: 0kbps"})},
    {"allEmpty", "\n\n\n\n\n",
     answered("", "", "", "", "") + "\r\nOverflow in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"zeroTime", "0\n0\n0\n128\n700\n",
     answered("0", "0", "0", "128", "700") + "\r\nDivision by zero in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"timeAddsUpToZero", "-1\n60\n0\n128\n700\n",
     answered("-1", "60", "0", "128", "700") + "\r\nDivision by zero in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"hugeFile", "1\n0\n0\n128\n1E+35\n",
     answered("1", "0", "0", "128", "1E+35") + "\r\nOverflow in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"rejected", "1\nabc\n30\n0\n128\n700\n",
     transcript({"DIVX bitrate calculator", "by the bitrate developers", "", "Video", "Hours: 1",
                 "Minutes: abc", "", "Redo from start", "Minutes: 30", "Seconds: 0", "", "Audio",
                 "Bitrate (kilobits/sec): 128", "", "Output", "Desired filesize (megabytes): 700", "",
                 "DIVX video bitrate should be: 933kbps"})},
    {"lastLineWithoutLineEnd", "1\n30\n0\n128\n700",
     answered("1", "30", "0", "128", "700") + transcript({"", "DIVX video bitrate should be: 933kbps"})},
    {"pastEndOfFile", "1\n30\n",
     transcript({"DIVX bitrate calculator", "by the bitrate developers", "", "Video", "Hours: 1",
                 "Minutes: 30"}) +
         "Seconds: \r\nInput past end of file in module BITRATE  at address SSSS:OOOO\r\n", 1},
};
// clang-format on

}  // namespace

std::span<const Transcript> workedTranscripts() { return transcripts; }

const Transcript& transcriptNamed(std::string_view name) {
    const auto found = std::find_if(std::begin(transcripts), std::end(transcripts),
                                    [&](const Transcript& t) { return t.name == name; });
    // An unknown name throws here, before the end iterator could be dereferenced.
    if (found == std::end(transcripts))
        throw std::invalid_argument("no transcript " + std::string(name));
    return *found;
}

// Rows that end in an overflow, division or end-of-file report lack the result line and give
// false.
bool endsInThePause(const Transcript& transcript) {
    return transcript.output.find(resultLine) != std::string::npos;
}

std::vector<std::string> screenRowsOf(const Transcript& transcript) {
    std::vector<std::string> rows;
    std::istringstream output(transcript.output);
    // Blank lines stay as empty rows, while the final line end adds no extra row: "a\r\n\r\n"
    // gives "a" and "".
    for (std::string line; std::getline(output, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

// Consumes both views from the front in step, so a placeholder may stand anywhere in `expected`,
// and more than once.
bool matchesWithLocation(std::string_view expected, std::string_view actual) {
    constexpr std::string_view anyLocation = "SSSS:OOOO";
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    while (!expected.empty()) {
        if (expected.substr(0, anyLocation.size()) == anyLocation) {
            // The length test must come first: it keeps the reads at index 4 and in the loop below
            // inside `actual`.
            if (actual.size() < anyLocation.size() || actual[4] != ':') return false;
            // Index 4 is the colon, checked above. "1A2F:0040" passes, "1a2f:0040" does not.
            for (const std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
                if (!isHex(actual[i])) return false;
            }
            expected.remove_prefix(anyLocation.size());
            actual.remove_prefix(anyLocation.size());
        } else {
            if (actual.empty() || actual.front() != expected.front()) return false;
            expected.remove_prefix(1);
            actual.remove_prefix(1);
        }
    }
    // Bytes left over in `actual` are a mismatch too.
    return actual.empty();
}

// GoogleTest accepts only letters, digits and underscores here and needs unique names, so row
// names in the table must keep to that.
std::string transcriptCaseName(const ::testing::TestParamInfo<TranscriptCase>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) ? "_software" : "_coprocessor");
}

::testing::AssertionResult sameTranscript(const std::string& expected, const std::string& actual) {
    // The argument order matters: the placeholder is recognised only in `expected`.
    if (matchesWithLocation(expected, actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected:\n" << expected << "\nactual:\n" << actual;
}

}  // namespace bitrate
