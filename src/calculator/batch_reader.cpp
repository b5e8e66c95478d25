#include "calculator/batch_reader.h"

#include <algorithm>
#include <cerrno>

namespace bitrate {

BatchReader openBatchReader(const SystemCalls& sys, int fd) {
    BatchReader reader;
    reader.sys = &sys;
    reader.fd = fd;
    return reader;
}

namespace {

// Appends one read's bytes to the buffer, first dropping the rows already handed out.
void readMore(BatchReader& reader) {
    std::string& buffer = reader.buffer;
    buffer.erase(0, reader.start);
    reader.start = 0;
    const std::size_t kept = buffer.size();
    buffer.resize(kept + batchReadSize);
    const ssize_t count = readRetrying(*reader.sys, reader.fd, buffer.data() + kept, batchReadSize);
    if (count < 0) reader.readError = errno;
    buffer.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    reader.atEnd = count <= 0;
}

}  // namespace

bool readBatchRow(BatchReader& reader, BatchRow& row) {
    std::size_t searched = reader.start;
    for (;;) {
        const std::string_view buffer(reader.buffer);
        const std::size_t end = buffer.find('\n', searched);
        if (end != std::string_view::npos || (reader.atEnd && reader.start < buffer.size())) {
            const std::size_t stop = end == std::string_view::npos ? buffer.size() : end;
            std::string_view text = buffer.substr(reader.start, stop - reader.start);
            if (text.ends_with('\r')) text.remove_suffix(1);
            row = {text, reader.nextLine};
            ++reader.nextLine;
            reader.start = end == std::string_view::npos ? buffer.size() : end + 1;
            return true;
        }
        if (reader.atEnd) return false;
        searched = buffer.size() - reader.start;  // where the search goes on after the read
        readMore(reader);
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
            text = text.substr(0, text.find_last_not_of(" \t") + 1);
            field.assign(text);
            p = end;
        }
        if (p == line.size()) return true;
        if (line[p] != ',') return false;
        ++p;
    }
}

}  // namespace bitrate
