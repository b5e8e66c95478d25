#include "calculator/batch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/shell_quote.h"
#include "calculator/batch_reader.h"
#include "platform/diagnostic.h"
#include "platform/named_file.h"
#include "platform/signals.h"

namespace bitrate {
namespace {

// How long the last writes of an ending by a signal may wait for room.
constexpr std::int64_t endingWritesNanoseconds = 50'000'000;

// ---------------------------------------------------------------------------------------
// The columns

// Where each value stands in a row, -1 for none.
enum Column : std::uint8_t { time, audio, size, name, columnCount };
constexpr std::array<std::string_view, columnCount> columnNames = {"time", "audio", "size", "name"};

struct Columns {
    std::array<int, columnCount> place{};
    std::size_t count = 0;  // fields a row may have
    bool fromHeader = false;
};

// TIME,AUDIO,SIZE[,NAME], or TIME,AUDIO[,NAME] with --video: a film may be called 2012.
Columns columnsByPlace(bool reverse) {
    if (reverse) return {{0, 1, -1, 2}, 3, false};
    return {{0, 1, 2, 3}, 4, false};
}

bool isRequired(Column column, bool reverse) {
    return column == time || column == audio || (column == size && !reverse);
}

std::string folded(std::string_view field) {
    std::string name(field);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// A first row all of whose fields name columns is a header.
bool isHeader(const std::vector<std::string>& fields) {
    for (const std::string& field : fields) {
        const std::string name = folded(field);
        bool known = false;
        for (const std::string_view column : columnNames) known = known || name == column;
        if (!known) return false;
    }
    return true;
}

// The columns a header names, in any order; empty when they serve, otherwise why not.
std::string readHeader(const std::vector<std::string>& fields, bool reverse, Columns& columns) {
    columns = {{-1, -1, -1, -1}, fields.size(), true};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string name = folded(fields[i]);
        for (std::size_t c = 0; c < columnCount; ++c) {
            if (name != columnNames[c]) continue;
            if (columns.place[c] >= 0) return "the header names " + quotedValue(name) + " twice";
            columns.place[c] = static_cast<int>(i);
        }
    }
    if (reverse && columns.place[size] >= 0) {
        return "the header names 'size', which --video answers";
    }
    for (std::size_t c = 0; c < columnCount; ++c) {
        if (isRequired(static_cast<Column>(c), reverse) && columns.place[c] < 0) {
            return "the header names no " + quotedValue(columnNames[c]) + " column";
        }
    }
    return {};
}

// The columns in their order, as a message names them: TIME,AUDIO,SIZE.
std::string columnList(const Columns& columns, std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < columnCount; ++c) {
            if (columns.place[c] != static_cast<int>(i)) continue;
            if (!list.empty()) list += ',';
            for (const char letter : columnNames[c]) list += static_cast<char>(letter - 'a' + 'A');
        }
    }
    return list;
}

// The row's values by their columns. Empty when they serve, otherwise why not; the values
// there are go into `given` either way.
std::string placeValues(const std::vector<std::string>& fields, const Columns& columns,
                        bool reverse, GivenValues& given) {
    std::string_view* const values[] = {&given.time, &given.audio, &given.size, &given.name};
    std::size_t needed = 0;
    for (std::size_t c = 0; c < columnCount; ++c) {
        const int place = columns.place[c];
        if (place < 0) continue;
        if (static_cast<std::size_t>(place) < fields.size()) *values[c] = fields[place];
        if (isRequired(static_cast<Column>(c), reverse)) {
            needed = std::max(needed, static_cast<std::size_t>(place) + 1);
        }
    }
    if (fields.size() < needed) return "a row needs " + columnList(columns, needed);
    if (fields.size() > columns.count) {
        return "more fields than " + columnList(columns, columns.count);
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// The output

// The answers on their way out: written at once to a terminal, where a user waits for each,
// otherwise in large pieces, and whenever the input has to wait.
struct BatchOutput {
    const SystemCalls* sys = nullptr;
    int fd = -1;
    bool atOnce = false;
    std::string pending;
    bool flushing = false;  // a write is under way
    int error = 0;          // of a write that failed
};

void flush(BatchOutput& output) {
    if (output.error != 0 || output.pending.empty() || output.flushing) return;
    output.flushing = true;
    if (writeAll(*output.sys, output.fd, output.pending.data(), output.pending.size()) < 0) {
        output.error = errno;
    }
    output.flushing = false;
    output.pending.clear();
}

void flushBeforeWait(void* output) { flush(*static_cast<BatchOutput*>(output)); }

// A signal that ends the run: what was answered goes out first, its writes waiting at most
// a moment, then the signal ends the process. A write under way when it came finishes
// first; the rows' loop then ends the same way.
struct SignalEnding {
    SystemCalls* sys;
    BatchOutput* output;
    void (*callersAction)(void* context);
    void* callersContext;
};

[[noreturn]] void endBySignalAfterFlush(SystemCalls& sys, BatchOutput& output, int signal) {
    sys.writesGiveUpAt = sys.monotonicNanoseconds() + endingWritesNanoseconds;
    flush(output);
    endBySignal(signal);
}

void actOnEndingSignal(void* context) {
    SignalEnding& ending = *static_cast<SignalEnding*>(context);
    ending.callersAction(ending.callersContext);
    const int signal = signalNotes().terminateBy;
    if (signal == 0) return;
    if (ending.output->flushing) {
        ending.sys->writesGiveUpAt = ending.sys->monotonicNanoseconds() + endingWritesNanoseconds;
        return;
    }
    endBySignalAfterFlush(*ending.sys, *ending.output, signal);
}

// "line N: " `problem`, on standard error; a short one with no memory allocated, so that
// the lack of memory can be reported too.
void reportRow(const SystemCalls& sys, int errorFd, std::size_t line, std::string_view problem) {
    std::array<char, 256> text;
    constexpr std::string_view head = "line ";
    char* end = std::copy(head.begin(), head.end(), text.data());
    end = std::to_chars(end, text.data() + 32, line).ptr;
    end = std::copy_n(": ", 2, end);
    const auto used = static_cast<std::size_t>(end - text.data());
    if (problem.size() > text.size() - used) {
        writeDiagnostic(sys, errorFd, std::string(text.data(), used).append(problem));
        return;
    }
    std::copy(problem.begin(), problem.end(), end);
    writeDiagnostic(sys, errorFd, std::string_view(text.data(), used + problem.size()));
}

}  // namespace

int answerBatch(const FpuBackend& fpu, const SystemCalls& callersSys, const AnswerRequest& request,
                const AnswerPlan& plan, int inputFd, int outputFd, int errorFd,
                BatchSignals signals) {
    SystemCalls sys = callersSys;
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
    BatchOutput output{&sys, outputFd, sys.isTerminal(outputFd) == 1, {}, false, 0};
    // The notes of the signals that end the run, which the batch acts on itself; left in
    // place at the end, which the process's own end is.
    TakeOverStack takenOver(sys);
    SavedSignalHandlers handlers;
    if (signals == BatchSignals::noted) {
        takeOverEndingSignals(takenOver, handlers, DispositionsAtEnd::left);
    }
    SignalEnding ending{&sys, &output, sys.afterInterrupt, sys.interruptContext};
    sys.afterInterrupt = actOnEndingSignal;
    sys.interruptContext = &ending;

    const AnswerFormatEntry& format = answerFormat(request.format.value_or(AnswerFormat::csv));
    const bool reverse = plan.layout.reverse;
    BatchReader reader = openBatchReader(sys, fd);
    reader.beforeWait = flushBeforeWait;
    reader.beforeWaitContext = &output;
    Columns columns = columnsByPlace(reverse);
    std::vector<std::string> fields;
    bool anyFailed = false, headerWritten = false, firstRow = true;
    BatchRow row;
    int status = 0;
    try {
        while (output.error == 0 && readBatchRow(reader, row)) {
            Answer answer;
            if (row.tooLong) {
                answer.error = "a row longer than 1048576 bytes";
            } else if (!splitBatchRow(row.text, fields)) {
                answer.error = "a quote is not closed";
            } else if (firstRow && isHeader(fields)) {
                firstRow = false;
                if (const std::string problem = readHeader(fields, reverse, columns);
                    !problem.empty()) {
                    reportRow(sys, errorFd, row.line, problem);
                    status = exitStatusBadUsage;
                    break;
                }
                continue;
            } else {
                answer.error = placeValues(fields, columns, reverse, answer.given);
            }
            firstRow = false;
            if (answer.error.empty()) {
                const std::string_view audio[] = {answer.given.audio};
                answer.error = answerFilm(fpu, plan, audio, answer).message;
            }
            if (!answer.error.empty()) {
                anyFailed = true;
                reportRow(sys, errorFd, row.line, answer.error);
            }
            if (!headerWritten) format.header(output.pending, plan.layout);
            headerWritten = true;
            format.answer(output.pending, plan.layout, answer);
            if (output.atOnce || output.pending.size() >= batchReadSize) flush(output);
            // A run that never waits meets a signal here.
            if (const int signal = signalNotes().terminateBy; signal != 0) {
                endBySignalAfterFlush(sys, output, signal);
            }
        }
        if (status == 0 && !headerWritten) format.header(output.pending, plan.layout);
    } catch (const std::bad_alloc&) {
        flush(output);
        // The row being read, or else the one being answered.
        const std::size_t line = reader.rowLine != 0 ? reader.rowLine : row.line;
        reportRow(sys, errorFd, line != 0 ? line : reader.line,
                  messageText(errorMessage(ErrorNumber::outOfMemory)));
        status = exitStatusNoAnswer;
    }
    if (fromFile) sys.close(fd);
    flush(output);
    handBack(takenOver);
    if (const int signal = signalNotes().terminateBy; signal != 0) {
        endBySignalAfterFlush(sys, output, signal);
    }
    if (status != 0) return status;
    if (reader.readError != 0) {
        writeDiagnostic(sys, errorFd,
                        std::string("cannot read the rows: ") + std::strerror(reader.readError));
        return exitStatusNoAnswer;
    }
    if (output.error != 0) {
        writeOutputFailure(sys, errorFd, output.error);
        return exitStatusWriteFailed;
    }
    return anyFailed ? exitStatusNoAnswer : 0;
}

}  // namespace bitrate
