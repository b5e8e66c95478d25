// The redirected-run harness itself, proven on a small probe program.
#include "support/redirected_run.h"

#include <csignal>
#include <system_error>

#include <gtest/gtest.h>

namespace bitrate {
namespace {

// More than a pipe holds, so feeding and reading must go on side by side.
std::string longInput() {
    std::string input;
    // Numbering the lines makes each one different, so a lost, repeated or reordered stretch
    // changes the text. The size is tested before each append, so the result ends on a whole line
    // at or just past 200000 bytes. The "\r\n" ends also show that carriage returns come through
    // unchanged.
    for (int line = 0; input.size() < 200000; ++line)
        input += "line " + std::to_string(line) + "\r\n";
    return input;
}

// The probe carries out its arguments in order: "where" reports how its streams are connected,
// "write=\\n" ends that line, and "cat" copies the input. With a file in and a pipe out, the
// output must be "ctty=no in=file out=pipe\n" followed by the whole input.
TEST(RedirectedRun, FeedsStandardInputAndCollectsStandardOutputEachWay) {
    const std::string input = longInput();
    const struct {
        InputFrom from;
        OutputTo to;
        const char* where;
    } cases[] = {
        {InputFrom::file, OutputTo::file, "ctty=no in=file out=file\n"},
        {InputFrom::file, OutputTo::pipe, "ctty=no in=file out=pipe\n"},
        {InputFrom::pipe, OutputTo::file, "ctty=no in=pipe out=file\n"},
        {InputFrom::pipe, OutputTo::pipe, "ctty=no in=pipe out=pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const RedirectedResult result =
            runRedirected(RedirectedOptions()
                              .withProgram(TERMINAL_PROBE)
                              .withArguments({"where", "write=\\n", "cat"})
                              .withInput(input, c.from)
                              .withOutputTo(c.to));
        EXPECT_EQ(result.status, exitedWith(0));
        EXPECT_EQ(result.errors, "");
        // A plain truth check keeps a mismatch from printing two strings of some 200 kB; the size
        // alone hints at truncation.
        EXPECT_TRUE(result.output == c.where + input) << result.output.size() << " bytes of output";
    }
}

// The input is empty, so "cat" copies nothing and "write=done" decides each outcome. A full device
// or a closed descriptor makes the write fail, which the probe reports before exiting with 1. A
// pipe without a reader raises SIGPIPE, which ends the probe before it can report anything, hence
// the empty error text.
TEST(RedirectedRun, OffersTheNullDeviceAndBrokenOutputs) {
    const struct {
        InputFrom from;
        OutputTo to;
        ExitStatus status;
        const char* errors;
    } cases[] = {
        {InputFrom::nullDevice, OutputTo::pipe, exitedWith(0), ""},
        {InputFrom::file, OutputTo::nullDevice, exitedWith(0), ""},
        {InputFrom::file, OutputTo::fullDevice, exitedWith(1),
         "write failed: No space left on device\n"},
        {InputFrom::file, OutputTo::closedPipe, killedBy(SIGPIPE), ""},
        {InputFrom::file, OutputTo::closed, exitedWith(1), "write failed: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errors);
        const RedirectedResult result = runRedirected(RedirectedOptions()
                                                          .withProgram(TERMINAL_PROBE)
                                                          .withArguments({"cat", "write=done"})
                                                          .withInput("", c.from)
                                                          .withOutputTo(c.to));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errors, c.errors);
        // Only the pipe row has output to collect: the null device discards "done", and in the
        // other rows the write fails.
        EXPECT_EQ(result.output, c.to == OutputTo::pipe ? "done" : "");
    }
}

// An entry with "=" sets a variable and a bare name removes it, so the probe prints "on", the
// blank, then "(unset)" for TERM.
TEST(RedirectedRun, CapturesStandardErrorAndTheExitStatusInTheGivenEnvironment) {
    const RedirectedResult result = runRedirected(
        RedirectedOptions()
            .withProgram(TERMINAL_PROBE)
            .withArguments({"env=NO87", "write= ", "env=TERM", "error=oops\\n", "exit=4"})
            .withEnvironment(withEntries(defaultEnvironment(), {"NO87=on", "TERM"})));
    EXPECT_EQ(result.status, exitedWith(4));
    EXPECT_EQ(result.output, "on (unset)");
    EXPECT_EQ(result.errors, "oops\n");
}

// "hang" outlasts the 100 ms limit, so the run ends by the timeout, and "partial", written before
// it, must survive through a pipe and a file alike.
TEST(RedirectedRun, KillsAProgramThatOverstaysAndKeepsWhatItWrote) {
    for (const OutputTo to : {OutputTo::pipe, OutputTo::file}) {
        const RedirectedResult result =
            runRedirected(RedirectedOptions()
                              .withProgram(TERMINAL_PROBE)
                              .withArguments({"write=partial", "hang"})
                              .withOutputTo(to)
                              .withTimeout(std::chrono::milliseconds{100}));
        EXPECT_TRUE(result.status.timedOut);
        EXPECT_EQ(result.output, "partial");
    }
}

// A failed start is an exception, not a result, so it can't be mistaken for an exit status of the
// program itself.
TEST(RedirectedRun, SaysWhenTheProgramCannotStart) {
    EXPECT_THROW(runRedirected(RedirectedOptions().withProgram("/nonexistent/program")),
                 std::system_error);
}

}  // namespace
}  // namespace bitrate
