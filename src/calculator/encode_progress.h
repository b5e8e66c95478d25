#pragma once
// The encoder's progress: FFmpeg's -progress reports read (key=value lines, each block ended
// by a "progress=" line), and the one line a pass that shows them on a terminal. Pure.
#include <cstdint>
#include <string>
#include <string_view>

namespace bitrate {

// One block of a report; a value the encoder did not know yet (N/A) stays negative.
struct ProgressReport {
    std::int64_t outTimeMicroseconds = -1;
    double speed = -1;  // times real time
    std::int64_t totalSizeBytes = -1;
    bool ended = false;  // progress=end: the pass is done
};

// Reads the reports as they come, in pieces of any size.
struct ProgressReader {
    std::string partialLine;
    ProgressReport block;
};

// Takes in `bytes`; true with `completed` set each time a block is complete, so that a
// caller loops while it is true (with empty `bytes` after the first call).
bool readProgress(ProgressReader& reader, std::string_view& bytes, ProgressReport& completed);

// What the line of a pass shows.
struct ProgressLine {
    int pass = 1;     // 1 or 2
    int attempt = 1;  // the second pass's try
    double durationSeconds = 0;
    ProgressReport report;
};

// "pass 1 of 2: 43%, 2.31x, 0:12 left" and, in the second pass, ", 1.2 MiB" written so far;
// at most `columns` - 1 characters, so that the terminal never wraps it.
std::string progressLineText(const ProgressLine& line, int columns);

}  // namespace bitrate
