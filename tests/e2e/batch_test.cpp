// Batches through the real program: answers reach their reader when they are given, not
// when a buffer fills or the input ends, and none is lost when the run ends by a signal or
// for lack of memory; a row longer than a row may be is refused as a row.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) read = fds[0], write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// What `fd` gives until `expected` has come or two seconds have passed.
std::string readUntil(int fd, const std::string& expected) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.find(expected) == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, child::millisecondsUntil(deadline)) <= 0) break;
        char bytes[4096];
        const ssize_t count = ::read(fd, bytes, sizeof bytes);
        if (count <= 0) break;
        got.append(bytes, static_cast<std::size_t>(count));
    }
    return got;
}

std::string readToEnd(int fd) {
    std::string got;
    char bytes[65536];
    for (ssize_t count; (count = ::read(fd, bytes, sizeof bytes)) > 0;) {
        got.append(bytes, static_cast<std::size_t>(count));
    }
    return got;
}

child::Started startBatch(const std::vector<std::string>& arguments, int input, int output,
                          int errors) {
    return child::start({BITRATE_EXECUTABLE, arguments, defaultEnvironment()},
                        {input, output, errors, -1});
}

// Before, answers waited in a 64 KiB buffer: a pipe's reader saw none until it filled.
TEST(Batch, AnswersGoOutWheneverTheInputHasToWait) {
    Pipe input, output;
    const child::Started started =
        startBatch({"--batch", "--format=text"}, input.read, output.write, STDERR_FILENO);
    input.closeRead();
    output.closeWrite();
    ASSERT_EQ(::write(input.write, "90m,128,700\n", 12), 12);
    EXPECT_EQ(readUntil(output.read, "933\n"), "933\n");
    ASSERT_EQ(::write(input.write, "2h,192,1400\n", 12), 12);
    EXPECT_EQ(readUntil(output.read, "1400\n"), "1400\n");
    input.closeWrite();
    EXPECT_EQ(child::reap(started.waited), exitedWith(0));
}

// Before, a typed row was answered only at the end of the input.
TEST(Batch, ARowTypedOnTheTerminalIsAnsweredAtOnce) {
    PtySession session(PtyOptions().withArguments({"--batch", "--format=text"}));
    session.send("90m,128,700\r");
    EXPECT_TRUE(waitForText(session, "933"));
    session.send("\x04");  // the end of the input
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
}

// Every 500th row fails and is reported on standard error at once; a row that was reported
// was answered, and every row answered before it must be on standard output when SIGTERM
// ends the run, which it does as SIGTERM.
TEST(Batch, WhatWasAnsweredGoesOutBeforeASignalEndsTheRun) {
    std::string rows;
    constexpr int rowCount = 1'000'000;
    for (int line = 1; line <= rowCount; ++line) {
        rows += (line % 500 == 0 ? "0,128,700," : "90m,128,700,") + std::to_string(line) + "\n";
    }
    const int input = child::anonymousFile();
    ASSERT_EQ(::write(input, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    ::lseek(input, 0, SEEK_SET);
    Pipe output, errors;
    const child::Started started = startBatch({"--batch"}, input, output.write, errors.write);
    ::close(input);
    output.closeWrite();
    errors.closeWrite();
    // A few failed rows first, so that the run is well under way.
    std::string reported = readUntil(errors.read, "line 2000:");
    ::kill(started.program, SIGTERM);
    const std::string answered = readToEnd(output.read);
    reported += readToEnd(errors.read);
    const ExitStatus status = child::reap(started.waited);
    if (status == exitedWith(1)) GTEST_SKIP() << "every row was answered before the signal came";
    EXPECT_EQ(status, killedBy(SIGTERM));
    const std::size_t lastReport = reported.rfind("bitrate: line ");
    ASSERT_NE(lastReport, std::string::npos) << reported;
    const int lastLine = std::stoi(reported.substr(lastReport + 14));
    EXPECT_NE(answered.find(",700," + std::to_string(lastLine) + ",,"), std::string::npos)
        << "the row of line " << lastLine << " was reported but its answer is lost";
    EXPECT_EQ(answered.back(), '\n');
}

// A batch whose long row needs more memory than there is: the rows before it are written,
// and the message names the row's line.
TEST(Batch, ALackOfMemoryWritesWhatWasAnsweredAndNamesItsLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an address space of terabytes";
#else
    if (!child::emulator().empty())
        GTEST_SKIP() << "the emulator needs more address space for itself than these limits give";
    // The least address space in which a small batch runs.
    std::size_t least = 0;
    for (std::size_t kilobytes = 1500; kilobytes <= 8000 && least == 0; kilobytes += 100) {
        ProgramCall call{BITRATE_EXECUTABLE, {"--batch", "--format=text"}, defaultEnvironment()};
        call.addressSpaceLimit = kilobytes * 1024;
        const int input = child::anonymousFile();
        ASSERT_EQ(::write(input, "90m,128,700\n", 12), 12);
        ::lseek(input, 0, SEEK_SET);
        const int devNull = ::open("/dev/null", O_WRONLY);
        const child::Started started = child::start(call, {input, devNull, devNull, -1});
        ::close(input);
        ::close(devNull);
        if (child::reap(started.waited) == exitedWith(0)) least = kilobytes;
    }
    ASSERT_NE(least, 0u) << "no address space up to 8 MB let a batch run";
    std::string rows;
    for (int line = 1; line < 2000; ++line) rows += "90m,128,700\n";
    rows += "1:30:00,128,700," + std::string(900'000, 'n') + "\n2h,128,700\n";
    ProgramCall call{BITRATE_EXECUTABLE, {"--batch", "--format=text"}, defaultEnvironment()};
    call.addressSpaceLimit = (least + 300) * 1024;
    const int input = child::anonymousFile();
    ASSERT_EQ(::write(input, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    ::lseek(input, 0, SEEK_SET);
    Pipe output, errors;
    const child::Started started = child::start(call, {input, output.write, errors.write, -1});
    ::close(input);
    output.closeWrite();
    errors.closeWrite();
    const std::string answered = readToEnd(output.read);
    EXPECT_EQ(readToEnd(errors.read), "bitrate: line 2000: Out of memory\n");
    EXPECT_EQ(child::reap(started.waited), exitedWith(1));
    std::string expected;
    for (int line = 1; line < 2000; ++line) expected += "933\n";
    EXPECT_EQ(answered, expected);
#endif
}

// A row longer than 1 MiB fails as a row, with its line number; the rows after it run.
TEST(Batch, ARowLongerThanOneMebibyteIsRefusedAsARow) {
    const std::string rows =
        "90m,128,700\n1:30:00,128,700,\"" + std::string(3 << 20, 'n') + "\n\"\n2h,192,1400\n";
    const RedirectedResult run = runRedirected(
        RedirectedOptions().withArguments({"--batch", "--format=text"}).withInput(rows));
    EXPECT_EQ(run.status, exitedWith(1));
    EXPECT_EQ(run.output, "933\n\n1400\n");
    EXPECT_EQ(run.errors, "bitrate: line 2: a row longer than 1048576 bytes\n");
}

}  // namespace
}  // namespace bitrate
