// Any command line and any batch rows through the command line's answers, on the fake
// platform: no crash, no undefined behaviour; every ending a status the program defines,
// every failure a message on standard error in the program's form; JSON output valid
// UTF-8; and every video bit rate answered the dialogue's own for the same values, where
// the dialogue can be asked them.
//
// The input: the arguments, each ended by a zero byte, then a second zero byte, then the
// bytes of standard input, which are also the file "f" (so `--batch f` and
// `--reserve-file=f` read them). The first byte of the input sets the scene: bit 0 asks for
// the software arithmetic (NO87), bit 1 makes standard input a regular file (else a pipe
// whose bytes come in two pieces, split where the second byte says), bit 2 makes standard
// output a terminal. Inputs without the second zero byte are left out.
//
// Run it with -timeout=0: a dialogue compared runs the whole frame, which takes SIGALRM as
// the ending signal it is (see redirected_dialogue_fuzzer.cpp).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "calculator/batch_reader.h"
#include "calculator/command_line.h"
#include "calculator/command_line_answer.h"
#include "calculator/dialogue.h"
#include "console/number_text.h"
#include "runtime/run_frame.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

constexpr std::size_t mostArguments = 24;
constexpr int mostDialoguesCompared = 3;

[[clang::no_sanitize("coverage")]] void require(bool condition, const char* what,
                                                std::string_view shown = {}) {
    if (condition) return;
    std::fprintf(stderr, "command line: %s: '%.*s'\n", what, static_cast<int>(shown.size()),
                 shown.data());
    std::abort();
}

[[clang::no_sanitize("coverage")]] bool isUtf8(std::string_view text) {
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t length = utf8CharacterAt(text, p).length;
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// Every line of standard error is the program's: "bitrate: ..." or the pointer to --help.
[[clang::no_sanitize("coverage")]] void checkMessages(std::string_view errors) {
    for (std::size_t start = 0; start < errors.size();) {
        const std::size_t end = errors.find('\n', start);
        require(end != std::string_view::npos, "a message without its line end", errors);
        const std::string_view line = errors.substr(start, end - start);
        require(
            line.starts_with("bitrate: ") || line == "Try 'bitrate --help' for more information.",
            "a line on standard error not in the program's form", line);
        start = end + 1;
    }
}

// What the dialogue shows behind its result label for five answers, or its report.
[[clang::no_sanitize("coverage")]] std::string dialogueOutcome(
    const std::vector<std::string_view>& answers, bool software) {
    FakeSystem fake;
    FakeDescriptor typed;
    for (const std::string_view answer : answers) typed.input.append(answer).append("\n");
    const int input = fake.addDescriptor(typed);
    const int output = fake.addDescriptor();
    fake.setStandardHandles(input, output);
    fake.addDescriptor({}, 2);
    char no87[] = "NO87=";
    char* environment[] = {software ? no87 : nullptr, nullptr};
    RunState run;
    run.sys = fake.calls();
    run.environment = environment;
    runProgram(run, runDialogue);
    const std::string& transcript = fake.descriptor(output).output;
    const std::string label = "\r\nDIVX video bitrate should be:";
    const std::size_t result = transcript.find(label);
    if (result == std::string::npos) return {};
    const std::size_t start = result + label.size();
    std::string shown = transcript.substr(start, transcript.find("kbps", start) - start);
    if (shown.starts_with(' ')) shown.erase(0, 1);
    return shown;
}

// The dialogue's answers for a film's values, where its forms are the dialogue's: a time of
// [[H:]M:]S, one audio track, a size that is a number alone. Empty where they are not.
[[clang::no_sanitize("coverage")]] std::vector<std::string_view> dialogueAnswers(
    std::string_view time, std::string_view audio, std::string_view size) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t colon = time.find(':', start);
        fields.push_back(time.substr(start, colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (fields.size() > 3 || time.find_first_of("hms") != std::string_view::npos) return {};
    if (audio.find(',') != std::string_view::npos) return {};
    if (size.find_first_not_of("0123456789.+-eEdD &HhOo!#%") != std::string_view::npos) return {};
    std::vector<std::string_view> answers(3 - fields.size(), "0");
    answers.insert(answers.end(), fields.begin(), fields.end());
    answers.push_back(audio);
    answers.push_back(size);
    // The line editor turns a Tab into blanks up to a multiple of 8, and its line holds 255
    // characters: an answer typed is the field only where it is plain text.
    for (const std::string_view answer : answers) {
        for (const char c : answer) {
            if (c < ' ' || c > '~') return {};
        }
    }
    return answers;
}

// A video bit rate the command line gave for these values is the dialogue's: the text the
// dialogue shows for it is the dialogue's result.
[[clang::no_sanitize("coverage")]] void compareWithTheDialogue(std::string_view time,
                                                               std::string_view audio,
                                                               std::string_view size,
                                                               std::string_view answered,
                                                               bool software, int& compared) {
    if (compared >= mostDialoguesCompared) return;
    const std::vector<std::string_view> answers = dialogueAnswers(time, audio, size);
    if (answers.empty()) return;
    ++compared;
    require(answered.find_first_not_of("0123456789") == std::string_view::npos && !answered.empty(),
            "a rate not in whole digits", answered);
    const Single value = std::strtof(std::string(answered).c_str(), nullptr);  // exact
    char text[longestSingleText];
    std::string_view expected(text, singleTextByStages(selectFpu(software), value, text));
    expected.remove_prefix(1);  // the sign position
    require(dialogueOutcome(answers, software) == expected, "a rate the dialogue does not give",
            answered);
}

// A first row all of whose fields name columns is a header.
[[clang::no_sanitize("coverage")]] bool isHeaderRow(const std::vector<std::string>& fields) {
    for (std::string field : fields) {
        for (char& c : field) c = static_cast<char>(c | 0x20);
        if (field != "time" && field != "audio" && field != "size" && field != "name") return false;
    }
    return true;
}

}  // namespace
}  // namespace bitrate

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bitrate;
    if (size < 2) return 0;
    const bool software = (data[0] & 1) != 0;
    const bool regularInput = (data[0] & 2) != 0;
    const bool terminalOutput = (data[0] & 4) != 0;
    const std::size_t split = data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t argumentsEnd = bytes.find(std::string_view("\0\0", 2));
    if (argumentsEnd == std::string_view::npos) return -1;
    std::vector<std::string> arguments{"bitrate"};
    for (std::size_t start = 0; start <= argumentsEnd;) {
        const std::size_t end = bytes.find('\0', start);
        arguments.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
        if (arguments.size() > mostArguments) return -1;
    }
    const std::string_view rows = bytes.substr(argumentsEnd + 2);

    FakeSystem fake;
    FakeDescriptor inputRecord;
    inputRecord.regularFile = regularInput;
    const int input = fake.addDescriptor(inputRecord);
    const std::size_t first = regularInput ? rows.size() : std::min(split, rows.size());
    fake.descriptor(input).input.assign(rows.substr(0, first));
    if (first < rows.size()) fake.scheduleInput(1'000'000, input, std::string(rows.substr(first)));
    const int output = terminalOutput ? fake.addTerminal("") : fake.addDescriptor();
    const int errors = fake.addDescriptor();
    fake.files["f"].contents.assign(rows);
    const SystemCalls sys = fake.calls();

    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const CommandLine line =
        readCommandLine(static_cast<int>(arguments.size()), argv.data(), sys, output, errors);
    if (line.action == CommandAction::runDialogue) return 0;
    int status = line.status;
    if (line.action == CommandAction::answer) {
        char no87[] = "NO87=";
        char* environment[] = {software ? no87 : nullptr, nullptr};
        status =
            answerFromCommandLine(line.request, environment, sys, input, output, errors, false);
    }
    const std::string& written = fake.descriptor(output).output;
    const std::string& said = fake.descriptor(errors).output;
    require(status == 0 || status == 1 || status == 2, "a status the program does not define");
    checkMessages(said);
    if (status != 0) require(!said.empty(), "a failure without a message");
    if (line.action != CommandAction::answer) return 0;
    const AnswerRequest& request = line.request;
    if (request.format == AnswerFormat::json) require(isUtf8(written), "JSON that is not UTF-8");

    // The video bit rates of the text form, one line a film, compared with the dialogue's.
    const bool plain = !request.si && !isGiven(request.overhead) && request.reserves.empty() &&
                       request.reserveFiles.empty() && !isGiven(request.video) &&
                       !isGiven(request.frame) &&
                       request.format.value_or(AnswerFormat::text) == AnswerFormat::text;
    int compared = 0;
    if (!plain) return 0;
    if (!request.batch) {
        if (status == 0 && request.audio.size() == 1) {
            compareWithTheDialogue(request.time, request.audio[0], request.size,
                                   std::string_view(written).substr(0, written.size() - 1),
                                   software, compared);
        }
        return 0;
    }
    const bool rowsRead =
        !isGiven(request.batchFile) || request.batchFile == "-" || request.batchFile == "f";
    if (request.format != AnswerFormat::text || !rowsRead) return 0;
    // Each row but a header has its line of output, empty where it failed.
    FakeSystem rowsSystem;
    const int rowsFd = rowsSystem.addDescriptor();
    rowsSystem.descriptor(rowsFd).input.assign(rows);
    const SystemCalls rowsCalls = rowsSystem.calls();
    BatchReader reader = openBatchReader(rowsCalls, rowsFd);
    BatchRow row;
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (bool firstRow = true; readBatchRow(reader, row); firstRow = false) {
        const bool fits = !row.tooLong && splitBatchRow(row.text, fields);
        if (firstRow && fits && isHeaderRow(fields)) return 0;  // the columns may be elsewhere
        const std::size_t end = written.find('\n', at);
        require(end != std::string::npos, "a row without its line of output", row.text);
        const std::string_view answered = std::string_view(written).substr(at, end - at);
        at = end + 1;
        if (fits && fields.size() >= 3 && !answered.empty()) {
            compareWithTheDialogue(fields[0], fields[1], fields[2], answered, software, compared);
        }
    }
    if (reader.readError == 0 && status != 2) {
        require(at == written.size(), "more lines of output than rows", written);
    }
    return 0;
}
