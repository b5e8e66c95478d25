#include "calculator/batch.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/batch_reader.h"
#include "platform/diagnostic.h"
#include "platform/named_file.h"

namespace bitrate {
namespace {

// The output, written in large pieces.
struct BatchOutput {
    const SystemCalls& sys;
    int fd;
    std::string pending;
    int error = 0;  // of a write that failed

    void flush() {
        if (error == 0 && !pending.empty() &&
            writeAll(sys, fd, pending.data(), pending.size()) < 0) {
            error = errno;
        }
        pending.clear();
    }
    void written() {
        if (pending.size() >= batchReadSize) flush();
    }
};

bool isSkipped(std::string_view row) {
    const std::size_t first = row.find_first_not_of(" \t");
    return first == std::string_view::npos || row[first] == '#';
}

bool isHeader(const std::vector<std::string>& fields) {
    std::string first = fields[0];
    for (char& c : first) c = static_cast<char>(c | 0x20);
    return first == "time";
}

// The row's values by their place: TIME,AUDIO,SIZE[,NAME], or TIME,AUDIO[,NAME] with
// --video. Empty when they fit, otherwise why not.
std::string placeValues(const std::vector<std::string>& fields, bool reverse, GivenValues& given) {
    const std::size_t valueCount = reverse ? 2 : 3;
    if (fields.size() < valueCount) {
        return reverse ? "a row needs TIME,AUDIO" : "a row needs TIME,AUDIO,SIZE";
    }
    if (fields.size() > valueCount + 1) return "more fields than TIME,AUDIO,SIZE,NAME";
    given = {fields[0], fields[1], reverse ? std::string_view{} : fields[2], {}};
    if (fields.size() > valueCount) given.name = fields[valueCount];
    return {};
}

}  // namespace

int answerBatch(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                const AnswerPlan& plan, int inputFd, int outputFd, int errorFd) {
    const bool fromFile = isGiven(request.batchFile) && request.batchFile != "-";
    int fd = inputFd;
    if (fromFile) {
        const NamedFile file = openNamedFile(sys, request.batchFile);
        if (!file.problem.empty()) {
            writeDiagnostic(sys, errorFd, file.problem);
            return exitStatusNoAnswer;
        }
        fd = file.fd;
    }
    const AnswerFormatEntry& format = answerFormat(request.format.value_or(AnswerFormat::csv));
    BatchReader reader = openBatchReader(sys, fd);
    BatchOutput output{sys, outputFd, {}, 0};
    std::vector<std::string> fields;
    bool anyFailed = false, headerWritten = false, firstRow = true;
    BatchRow row;
    while (output.error == 0 && readBatchRow(reader, row)) {
        if (isSkipped(row.text)) continue;
        Answer answer;
        std::string problem;
        if (!splitBatchRow(row.text, fields)) {
            problem = "a quote is not closed";
        } else if (firstRow && isHeader(fields)) {
            firstRow = false;
            continue;
        } else {
            problem = placeValues(fields, plan.layout.reverse, answer.given);
        }
        firstRow = false;
        if (problem.empty()) {
            const std::string_view audio[] = {answer.given.audio};
            problem = answerFilm(fpu, plan, audio, answer).message;
        }
        if (!problem.empty()) {
            anyFailed = true;
            writeDiagnostic(sys, errorFd, "line " + std::to_string(row.line) + ": " + problem);
            continue;
        }
        if (!headerWritten) format.header(output.pending, plan.layout);
        headerWritten = true;
        format.answer(output.pending, plan.layout, answer);
        output.written();
    }
    if (fromFile) sys.close(fd);
    output.flush();
    if (reader.readError != 0) {
        writeDiagnostic(sys, errorFd,
                        std::string("cannot read the rows: ") + std::strerror(reader.readError));
        return exitStatusNoAnswer;
    }
    if (output.error != 0) {
        writeDiagnostic(sys, errorFd, outputFailureMessage(output.error));
        return exitStatusWriteFailed;
    }
    return anyFailed ? exitStatusNoAnswer : 0;
}

}  // namespace bitrate
