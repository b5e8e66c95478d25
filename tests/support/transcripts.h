#pragma once
// The worked examples of a redirected run: the answers on standard input and the bytes
// the whole run writes to standard output, with its exit status. The same table is played
// in-process on the fake system and, for a few of its rows, by the real program.
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace bitrate {

struct Transcript {
    const char* name;
    std::string input;
    std::string output;  // a "SSSS:OOOO" in it stands for any location
    int status = 0;      // the exit status: 1 after a report
};

std::span<const Transcript> workedTranscripts();
// The row of `workedTranscripts()` called `name` (which must be there).
const Transcript& transcriptNamed(std::string_view name);

// Whether the run waits out the five-second pause: it does after the result line.
bool endsInThePause(const Transcript& transcript);

// The lines of a transcript's output without their line ends: the rows a screen shows after
// the same answers were typed.
std::vector<std::string> screenRowsOf(const Transcript& transcript);

// Locations change from run to run: where `expected` has "SSSS:OOOO", `actual` may have
// any location of that form (four upper-case hexadecimal digits, a colon, four more).
bool matchesWithLocation(std::string_view expected, std::string_view actual);

// The same, showing both texts on a mismatch.
::testing::AssertionResult sameTranscript(const std::string& expected, const std::string& actual);

// A worked example, and whether the software model computes it ("NO87=" in the environment).
using TranscriptCase = std::tuple<Transcript, bool>;
// "film_coprocessor", "film_software".
std::string transcriptCaseName(const ::testing::TestParamInfo<TranscriptCase>& info);

inline void PrintTo(const Transcript& transcript, std::ostream* out) { *out << transcript.name; }

}  // namespace bitrate
