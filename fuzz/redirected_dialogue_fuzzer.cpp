// Any bytes on standard input through the whole run of the calculator, on the fake
// platform: no crash, no undefined behaviour, and the run ends as the system defines it:
// the result line after a normal end, else the text of the ending (the report of an error,
// "*Break*") last, with the exit status of that ending; every temporary text given back;
// the terminal's settings as they were and every descriptor the run opened closed; and the
// fake never asked for what cannot happen (a wait for ever).
//
// The first byte sets the scene: bit 0 makes standard output the terminal (else a file,
// and there is no terminal at all), bit 1 asks for the software arithmetic (NO87), bit 2
// names a terminal type with no entry installed, which gets the plain ANSI sequences (else
// TERM is unset and the text goes in order). The rest is standard input, a file.
//
// Run it with -timeout=0: the run takes SIGALRM as the ending signal it is, so libFuzzer's
// own alarm for slow units would end the worker by that signal. The fake platform never
// waits, so there is no hang for the alarm to catch.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "calculator/code_offsets.h"
#include "calculator/dialogue.h"
#include "runtime/exit_status.h"
#include "runtime/run_frame.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

constexpr std::string_view resultLabel = "DIVX video bitrate should be:";
constexpr int lastStep = 20;
// Descriptors a run may open beyond those the scene prepared: far more than it ever does.
constexpr int descriptorsProbed = 16;

[[clang::no_sanitize("coverage")]] void require(bool condition, const char* what,
                                                std::string_view shown = {}) {
    if (condition) return;
    std::fprintf(stderr, "redirected dialogue: %s: '%.*s'\n", what, static_cast<int>(shown.size()),
                 shown.data());
    std::abort();
}

// The scrolling area as one text (the bottom row holds the function-key line), and where
// its last row that is not blank begins.
struct ScreenEnd {
    std::string text;  // the rows one after the other, the blanks behind the last dropped
    std::size_t lastRowStart = 0;
};
[[clang::no_sanitize("coverage")]] ScreenEnd screenEnd(const Screen& screen) {
    ScreenEnd end;
    const std::size_t cells = static_cast<std::size_t>((screen.rows - 1) * screen.columns);
    end.text.resize(cells);
    for (std::size_t at = 0; at < cells; ++at)
        end.text[at] = static_cast<char>(screen.cells.data()[at].code);
    end.text.erase(end.text.find_last_not_of(' ') + 1);
    if (!end.text.empty())
        end.lastRowStart = (end.text.size() - 1) / static_cast<std::size_t>(screen.columns) *
                           static_cast<std::size_t>(screen.columns);
    return end;
}

// The last line of a byte stream, without the line end behind it.
[[clang::no_sanitize("coverage")]] std::string_view lastLine(std::string_view bytes) {
    if (bytes.ends_with("\r\n")) bytes.remove_suffix(2);
    const std::size_t end = bytes.rfind("\r\n");
    return end == std::string_view::npos ? bytes : bytes.substr(end + 2);
}

// The run ends by what it shows last: the result line, "*Break*" behind the line broken
// off, or the report of the error that ended it. Echoed input can look like any of them,
// but never stands last. `shown` is all the run showed, `lastLine` its last line (the line
// end behind it dropped).
[[clang::no_sanitize("coverage")]] void checkEnding(const RunState& run, int status,
                                                    std::string_view shown, std::string_view last) {
    if (run.endingCause == MessageId{}) {
        require(status == exitStatusNormalEnd, "a normal end with another status");
        require(run.callerOffset == offsetOfDialogueStep(lastStep),
                "a normal end before the last step", last);
        require(last.starts_with(resultLabel) && last.ends_with("kbps"),
                "a normal end without the result line", last);
    } else if (run.endingCause == MessageId::breakNotice) {
        require(status == exitStatusBreak, "a break with another status");
        require(shown.ends_with(messageText(MessageId::breakNotice)), "a break not shown", last);
    } else {
        require(status == exitStatusReport, "an error with another status");
        const std::string_view message = messageText(run.endingCause);
        require(!message.empty() && last.starts_with(message), "an error not reported", last);
    }
}

}  // namespace
}  // namespace bitrate

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bitrate;
    if (size < 1) return 0;
    const bool onTerminal = (data[0] & 1) != 0;
    const bool softwareArithmetic = (data[0] & 2) != 0;
    const bool placesCursor = (data[0] & 4) != 0;

    FakeSystem fake;
    int terminal = -1;
    if (onTerminal) terminal = fake.addTerminal("/dev/tty");
    const int input = fake.addDescriptor();
    const int output = onTerminal ? terminal : fake.addDescriptor();
    fake.setStandardHandles(input, output);
    fake.addDescriptor({}, 2);
    fake.descriptor(input).input.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    const int firstOpened = fake.addDescriptor();  // the run's own descriptors come behind it
    fake.close(firstOpened);
    const termios settingsBefore = onTerminal ? fake.descriptor(terminal).settings : termios{};

    char no87[] = "NO87=";
    char* environment[] = {softwareArithmetic ? no87 : nullptr, nullptr};
    RunState run;
    run.sys = fake.calls();
    run.environment = environment;
    if (placesCursor) run.consoleSettings.term = "bitrate-fuzz";
    const int status = runProgram(run, runDialogue);

    if (run.store) require(temporariesInUse(*run.store) == 0, "a temporary text left in use");
    if (onTerminal) {
        const ScreenEnd end = screenEnd(run.console.devices.screen);
        checkEnding(run, status, end.text, std::string_view{end.text}.substr(end.lastRowStart));
        const termios& after = fake.descriptor(terminal).settings;
        require(std::memcmp(&after, &settingsBefore, sizeof after) == 0,
                "the terminal's settings not handed back");
    } else {
        const std::string_view written = fake.descriptor(output).output;
        checkEnding(run, status, written, lastLine(written));
    }
    for (int fd = firstOpened; fd < firstOpened + descriptorsProbed; ++fd)
        require(!fake.isOpen(fd), "a descriptor left open");
    require(!testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(),
            "the fake platform was misused");
    return 0;
}
