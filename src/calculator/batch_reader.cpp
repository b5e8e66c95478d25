/*
 * Cuts the input into rows inside one buffer, without copying them out. readBatchRow looks for a
 * row's end with findRowEnd and calls readMore when there is none yet; the positions and quote
 * state stay in the reader, so a row split across reads resumes where the scan stopped.
 * splitBatchRow works on one row's text alone, and it must open quotes by the same rule as the
 * scan, or the two would disagree on where a row ends.
 */
#include "calculator/batch_reader.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace bitrate {

BatchReader openBatchReader(const SystemCalls& sys, int fd) {
    BatchReader reader;
    reader.sys = &sys;
    reader.fd = fd;
    reader.mayWait = !isRegularFile(sys, fd);
    return reader;
}

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBlankByte(char c) { return c == ' ' || c == '\t'; }

// Appends one read's bytes to the buffer, first dropping what was handed out (and, of a row
// too long, what was scanned of it).
void readMore(BatchReader& reader) {
    std::string& buffer = reader.buffer;
    // Only the bytes go; the quote state and line count stay, so the end of an overlong row is
    // still found.
    if (reader.tooLong) {
        buffer.erase(reader.start, reader.scanned - reader.start);
        reader.scanned = reader.start;
    }
    buffer.erase(0, reader.start);
    reader.scanned -= reader.start;
    reader.start = 0;
    if (reader.mayWait && reader.beforeWait != nullptr) {
        pollfd ready{reader.fd, POLLIN, 0};
        // A result of 0 means no input is ready yet, so the callback runs before the read blocks.
        if (pollOnce(*reader.sys, &ready, 1, 0) == 0) reader.beforeWait(reader.beforeWaitContext);
    }
    const std::size_t kept = buffer.size();
    buffer.resize(kept + batchReadSize);
    const ssize_t count =
        reader.mayWait ? readWhenReady(*reader.sys, reader.fd, buffer.data() + kept, batchReadSize)
                       : readRetrying(*reader.sys, reader.fd, buffer.data() + kept, batchReadSize);
    if (count < 0) reader.readError = errno;
    buffer.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    reader.atEnd = count <= 0;
}

// afterCr is left as it is: a row ends at the CR of a CR LF, and the LF may come only with the
// next read.
void beginRow(BatchReader& reader) {
    reader.rowLine = 0;
    reader.comment = reader.quoted = reader.quoteInQuoted = reader.tooLong = false;
    reader.fieldStart = reader.blank = true;
}

// Looks through the bytes read for the end of the row: true when it is found, with the line
// end passed and `end` just before it.
bool findRowEnd(BatchReader& reader, std::size_t& end) {
    const std::string& buffer = reader.buffer;
    while (reader.scanned < buffer.size()) {
        const std::size_t at = reader.scanned++;
        const char c = buffer[at];
        if (reader.afterCr && c == '\n') {  // the LF of a CR LF
            reader.afterCr = false;
            if (reader.rowLine == 0) reader.start = reader.scanned;
            continue;
        }
        reader.afterCr = false;
        if (reader.rowLine == 0) reader.rowLine = reader.line;
        if (reader.quoted) {
            if (reader.quoteInQuoted) {
                reader.quoteInQuoted = false;
                if (c == '"') continue;  // "" is one quote
                reader.quoted = false;   // that quote closed the field: c is outside it
            } else {
                if (c == '"') reader.quoteInQuoted = true;
                if (isLineEnd(c)) {
                    // Advances line but not rowLine, so a row that spans lines keeps the number of
                    // its first.
                    ++reader.line;
                    reader.afterCr = c == '\r';
                }
                continue;
            }
        }
        if (isLineEnd(c)) {
            ++reader.line;
            reader.afterCr = c == '\r';
            end = at;
            return true;
        }
        // Comes before the quote handling, so a lone quote in a comment cannot swallow the lines
        // after it.
        if (reader.comment) continue;
        if (reader.blank && c == '#') {
            reader.comment = true;
            continue;
        }
        if (!isBlankByte(c)) reader.blank = false;
        if (c == ',') {
            reader.fieldStart = true;
        } else if (!(reader.fieldStart && isBlankByte(c))) {
            // A quote behind other text, as in 12", opens nothing, and the next line end still
            // ends the row.
            reader.quoted = reader.fieldStart && c == '"';
            reader.fieldStart = false;
        }
    }
    return false;
}

}  // namespace

bool readBatchRow(BatchReader& reader, BatchRow& row) {
    for (;;) {
        // A first read may bring only one or two bytes, so scanning waits for three or for the end
        // of the input.
        if (!reader.byteOrderMarkPassed && (reader.buffer.size() >= 3 || reader.atEnd)) {
            if (reader.buffer.starts_with(byteOrderMark)) {
                reader.buffer.erase(0, byteOrderMark.size());
            }
            reader.byteOrderMarkPassed = true;
        }
        std::size_t end = 0;
        const bool ended = reader.byteOrderMarkPassed && findRowEnd(reader, end);
        // Bytes left without a line end form a last row; an input that ends in a line end leaves
        // none.
        const bool last = !ended && reader.atEnd && reader.start < reader.buffer.size();
        if (ended || last) {
            if (last) end = reader.scanned = reader.buffer.size();
            const std::string_view text =
                std::string_view(reader.buffer).substr(reader.start, end - reader.start);
            const bool tooLong = reader.tooLong || text.size() > longestBatchRow;
            row = {tooLong ? std::string_view{} : text, reader.rowLine, tooLong};
            const bool skipped = reader.blank || reader.comment;
            // The bytes themselves stay until the next readMore, which keeps row.text valid for
            // the caller.
            reader.start = reader.scanned;
            beginRow(reader);
            if (!skipped) return true;
            continue;
        }
        if (reader.atEnd) return false;
        // A row of exactly 1048576 bytes is still kept.
        if (!reader.tooLong && reader.scanned - reader.start > longestBatchRow)
            reader.tooLong = true;
        readMore(reader);
        // A failed read sets atEnd too; without this return the next pass would take a row cut
        // short for the last one.
        if (reader.readError != 0) return false;
    }
}

bool splitBatchRow(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::size_t p = 0;
    for (;;) {
        std::string& field = fields.emplace_back();
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        if (p < line.size() && line[p] == '"') {
            for (++p;; ++p) {
                if (p == line.size()) return false;
                if (line[p] == '"') {
                    // Steps over the first quote of a pair, and the second is appended below:
                    // "a""b" gives a"b.
                    if (p + 1 < line.size() && line[p + 1] == '"') {
                        ++p;
                    } else {
                        break;
                    }
                }
                field += line[p];
            }
            ++p;
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        } else {
            const std::size_t end = std::min(line.find(',', p), line.size());
            std::string_view text = line.substr(p, end - p);
            // With no text, find_last_not_of gives npos, and npos + 1 wraps to 0: an empty field.
            text = text.substr(0, text.find_last_not_of(" \t") + 1);
            field.assign(text);
            p = end;
        }
        if (p == line.size()) return true;
        if (line[p] != ',') return false;
        // A comma at the very end still leads to another pass, so "a," gives two fields, the
        // second empty.
        ++p;
    }
}

}  // namespace bitrate
