#pragma once
// The rows of a batch, read from a descriptor in large pieces and handed out one at a time,
// each with the number of the line it starts on; and a row's CSV fields. Memory holds the
// row being read and one piece of input, whatever the number of rows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls.h"

namespace bitrate {

// Bytes asked for by one read.
constexpr std::size_t batchReadSize = 64 * 1024;

struct BatchReader {
    const SystemCalls* sys = nullptr;
    int fd = -1;
    std::string buffer;        // bytes read and not yet handed out
    std::size_t start = 0;     // where the next row begins in `buffer`
    std::size_t nextLine = 1;  // the number of the line that begins there
    bool atEnd = false;        // the input has ended, or a read failed
    int readError = 0;         // the errno of a read that failed
};

struct BatchRow {
    std::string_view text;  // without its line end; valid until the next row is read
    std::size_t line = 0;   // the number of its first line
};

BatchReader openBatchReader(const SystemCalls& sys, int fd);

// The next row: each line is one, ended by LF (a CR before it is dropped); a last line
// without a line end is a row all the same. False at the end of the input, and after a read
// that failed (`readError`).
bool readBatchRow(BatchReader& reader, BatchRow& row);

// The fields of a row, as CSV gives them: a quoted field keeps what is inside the quotes
// ("" is one quote), any other loses the blanks around it. False for a quote left open or
// for something other than a comma behind a closing quote.
bool splitBatchRow(std::string_view row, std::vector<std::string>& fields);

}  // namespace bitrate
