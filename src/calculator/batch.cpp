/*
 * Reads rows in chunks, cuts them into lines and turns each line into one answer or one message.
 * The loop in `answerBatch` hands complete lines to `answerLine`, which splits the fields, puts
 * them into a copy of the options and calls `answerRequest`. Answers gather in `BatchOutput` and
 * leave in large pieces, while messages about failing rows are written at once, so the two streams
 * do not run in step. Read and write errors are held in variables and become a status only after
 * the loop.
 */
#include "calculator/batch.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/command_line_answer.h"

namespace bitrate {
namespace {

constexpr std::size_t chunkSize = 1 << 16;

// The fields of one CSV row: quoted fields keep what is inside the quotes ("" is one quote),
// other fields lose the blanks around them. False for a quote left open.
bool splitRow(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::size_t p = 0;
    for (;;) {
        // A comma at the end of the line leads back here and makes one more, empty field: `a,`
        // gives two. Even an empty line makes one field, so `isHeader` can read `fields[0]`.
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
            // For a field of blanks the search gives npos, and npos + 1 wraps to 0, which leaves
            // the text empty.
            text = text.substr(0, text.find_last_not_of(" \t") + 1);
            field.assign(text);
            p = end;
        }
        if (p == line.size()) return true;
        // Only a quoted field can stop at something other than a comma or the end, as in `"a"b`.
        if (line[p] != ',') return false;
        ++p;
    }
}

bool isSkipped(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos || line[first] == '#';
}

bool isHeader(const std::vector<std::string>& fields) {
    std::string first = fields[0];
    // Setting bit 0x20 turns capital letters into small ones, so `TIME` and `Time` match as well.
    for (char& c : first) c = static_cast<char>(c | 0x20);
    return first == "time";
}

// The output, written in large pieces.
struct BatchOutput {
    const SystemCalls& sys;
    int fd;
    std::string pending;
    int error = 0;  // of a write that failed

    void flush() {
        // The first errno is kept and later text is no longer written. It is still cleared below,
        // so `pending` does not grow after a failure.
        if (error == 0 && !pending.empty() &&
            writeAll(sys, fd, pending.data(), pending.size()) < 0) {
            error = errno;
        }
        pending.clear();
    }
    void add(const std::string& text) {
        pending += text;
        if (pending.size() >= chunkSize) flush();
    }
};

}  // namespace

int answerBatch(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& options,
                int inputFd, int outputFd, int errorFd) {
    const bool fromFile = isGiven(options.batchFile) && options.batchFile != "-";
    const int fd =
        fromFile ? openRetrying(sys, std::string(options.batchFile).c_str(), O_RDONLY, 0) : inputFd;
    if (fd < 0) {
        const std::string message =
            "bitrate: " + std::string(options.batchFile) + ": " + std::strerror(errno) + "\n";
        writeAll(sys, errorFd, message.data(), message.size());
        return exitStatusBadUsage;
    }
    const AnswerFormat format =
        options.format == AnswerFormat::standard ? AnswerFormat::csv : options.format;
    const bool reverse = isGiven(options.video);
    // The fields a row must have; one more is allowed, the name.
    const std::size_t valueCount = reverse ? 2 : 3;
    // Each row replaces the time, the audio and, without --video, the size; the other options stay
    // as given.
    AnswerRequest row = options;
    std::vector<std::string> fields;
    std::vector<std::string_view> views;
    BatchOutput output{sys, outputFd, {}, 0};
    bool anyFailed = false, headerWritten = false, firstRow = true;
    std::string buffer;
    std::size_t lineNumber = 0;
    bool atEnd = false;
    int readError = 0;
    auto answerLine = [&](std::string_view line) {
        // Skipped lines count too, so the number in a message is the line's place in the input.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (isSkipped(line)) return;
        std::string problem;
        if (!splitRow(line, fields)) {
            problem = "a quote is not closed";
        } else if (firstRow && isHeader(fields)) {
            firstRow = false;
            return;
        } else if (fields.size() < valueCount) {
            problem = reverse ? "a row needs TIME,AUDIO" : "a row needs TIME,AUDIO,SIZE";
        } else if (fields.size() > valueCount + 1) {
            problem = "more fields than TIME,AUDIO,SIZE,NAME";
        }
        firstRow = false;
        AnswerOutcome outcome;
        if (problem.empty()) {
            row.time = fields[0];
            // A quoted field that holds commas stays a single entry here.
            row.audio.assign(1, fields[1]);
            if (!reverse) row.size = fields[2];
            outcome = answerRequest(fpu, sys, row);
            if (outcome.status != 0) {
                // Drops the 9 characters of the prefix and the line end that `failure` adds,
                // because the message below has its own prefix with the line number.
                problem = outcome.error.substr(9, outcome.error.find('\n') - 9);  // "bitrate: "
            }
        }
        if (!problem.empty()) {
            anyFailed = true;
            const std::string message =
                "bitrate: line " + std::to_string(lineNumber) + ": " + problem + "\n";
            writeAll(sys, errorFd, message.data(), message.size());
            return;
        }
        views.assign(fields.begin(), fields.end());
        // The header goes out with the first row that succeeds; when none does, the output stays
        // empty.
        output.add(formatAnswer(format, row, views, outcome, !headerWritten));
        headerWritten = true;
    };
    std::size_t start = 0;
    while (!atEnd && output.error == 0) {
        // The unfinished line left from the previous chunk moves to the front, and the next chunk
        // is read in behind it.
        const std::size_t kept = buffer.size() - start;
        buffer.erase(0, start);
        start = 0;
        buffer.resize(kept + chunkSize);
        const ssize_t count = readRetrying(sys, fd, buffer.data() + kept, chunkSize);
        // Saved at once, since the calls made before it is reported may change errno.
        if (count < 0) readError = errno;
        buffer.resize(kept + static_cast<std::size_t>(count > 0 ? count : 0));
        atEnd = count <= 0;
        for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos;
             start = end + 1) {
            answerLine(std::string_view(buffer).substr(start, end - start));
        }
        if (atEnd && start < buffer.size()) answerLine(std::string_view(buffer).substr(start));
    }
    if (fromFile) sys.close(fd);
    // Answers already made are written even after a read error. This must come before the test of
    // `output.error`, which this last flush can still set.
    output.flush();
    if (readError != 0) {
        const std::string message =
            "bitrate: cannot read the rows: " + std::string(std::strerror(readError)) + "\n";
        writeAll(sys, errorFd, message.data(), message.size());
        return exitStatusNoAnswer;
    }
    if (output.error != 0) {
        const std::string message = "bitrate: cannot write to standard output: " +
                                    std::string(std::strerror(output.error)) + "\n";
        writeAll(sys, errorFd, message.data(), message.size());
        return exitStatusWriteFailed;
    }
    return anyFailed ? exitStatusNoAnswer : 0;
}

}  // namespace bitrate
