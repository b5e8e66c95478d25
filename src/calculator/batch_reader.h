#pragma once
// The rows of a batch, read from a descriptor in large pieces and handed out one at a time,
// each with the number of the line it starts on; and a row's CSV fields.
//
// A line ends at LF, at CR or at CR LF (one line end, not two), as a redirected dialogue's
// lines do. A row ends at a line end outside quotes: a quoted field may hold line ends, as
// CSV allows, so a row may span lines. Blank lines and lines whose first character is `#`
// are no rows. A UTF-8 byte-order mark at the start of the input is passed over. A row
// longer than `longestBatchRow` is handed out as too long, without its bytes, so memory
// holds at most one such row and one read whatever the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls.h"

namespace bitrate {

// Bytes asked for by one read, and the longest row kept.
constexpr std::size_t batchReadSize = std::size_t{64} * 1024;
constexpr std::size_t longestBatchRow = std::size_t{1024} * 1024;

struct BatchReader {
    const SystemCalls* sys = nullptr;
    int fd = -1;
    bool mayWait = true;  // not a regular file: a read may have to wait for the writer
    // Called before a read that would wait, so that what was answered goes out first.
    void (*beforeWait)(void* context) = nullptr;
    void* beforeWaitContext = nullptr;

    std::string buffer;       // bytes read and not yet handed out
    std::size_t start = 0;    // where the row being read begins in `buffer`
    std::size_t scanned = 0;  // how far it has been looked through
    std::size_t line = 1;     // the number of the line at `scanned`
    std::size_t rowLine = 0;  // the number of the row's first line; 0 before its first byte
    bool byteOrderMarkPassed = false;
    bool atEnd = false;  // the input has ended, or a read failed
    int readError = 0;   // the errno of a read that failed
    // Where the scan stands within the row.
    bool afterCr = false;        // the byte before was a CR: an LF now is the same line end
    bool comment = false;        // the row is a comment: it ends at its line end
    bool fieldStart = true;      // at the start of a field, blanks passed
    bool quoted = false;         // within a quoted field
    bool quoteInQuoted = false;  // a quote within it: closing, or the first of ""
    bool blank = true;           // nothing but blanks yet
    bool tooLong = false;        // past longestBatchRow: its bytes are being dropped
};

struct BatchRow {
    std::string_view text;  // without its line end; valid until the next row is read
    std::size_t line = 0;   // the number of its first line
    bool tooLong = false;   // longer than longestBatchRow: `text` is empty
};

// A reader of `fd`; whether reads may wait is asked of the descriptor.
BatchReader openBatchReader(const SystemCalls& sys, int fd);

// The next row. False at the end of the input, and after a read that failed (`readError`).
bool readBatchRow(BatchReader& reader, BatchRow& row);

// The fields of a row, as CSV gives them: a quoted field keeps what is inside the quotes
// ("" is one quote, line ends as they are), any other loses the blanks around it. False for
// a quote left open or for something other than a comma behind a closing quote.
bool splitBatchRow(std::string_view row, std::vector<std::string>& fields);

}  // namespace bitrate
