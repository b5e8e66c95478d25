// Standard output redirected to a file: 100,000 lines through console output, against the
// same bytes written one character per write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "console/console_output.h"
#include "base/text_store.h"

namespace bitrate {
namespace {

constexpr int lineCount = 100'000;
constexpr std::string_view line = "DIVX video bitrate should be: 933kbps";

int openScratchFile() {
    // mkstemp writes the name it chose over the X's, so this must be a writable array. The name is
    // unlinked at once; the file itself lasts until its descriptor is closed.
    char path[] = "/tmp/bitrate_standard_output_XXXXXX";
    const int fd = ::mkstemp(path);
    ::unlink(path);
    return fd;
}

// This leaves the offset at the end of the file. Truncating does not move it back, so each
// iteration also seeks to 0; otherwise the next lines would follow a gap of zero bytes.
off_t fileSize(int fd) { return ::lseek(fd, 0, SEEK_END); }

void throughConsoleOutput(benchmark::State& state) {
    const SystemCalls sys = posixSystemCalls();
    const int fd = openScratchFile();
    const StringValue text{static_cast<std::uint16_t>(line.size()),
                           reinterpret_cast<const std::uint8_t*>(line.data())};
    TextStore texts;
    off_t written = 0;
    for (auto _ : state) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
        // A new console for each iteration, so that no column or pending output carries over from
        // the last.
        ConsoleState console;
        console.devices.sys = &sys;
        console.devices.standardOutput.fd = fd;
        console.outputIsConsole = false;
        for (int i = 0; i < lineCount; ++i) writeLine(console, texts, text);
        // The flush comes before the size is taken and within the timing, so output still pending
        // is both counted and paid for.
        flushConsole(console);
        written = fileSize(fd);
    }
    state.counters["bytes"] = static_cast<double>(written);
    ::close(fd);
}

void oneWritePerCharacter(benchmark::State& state) {
    const int fd = openScratchFile();
    off_t written = 0;
    for (auto _ : state) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
        // A line is 37 characters and its two end bytes, 39 writes, so an iteration makes
        // 3,900,000 calls.
        for (int i = 0; i < lineCount; ++i) {
            for (const char c : line) ::write(fd, &c, 1);
            ::write(fd, "\r", 1);
            ::write(fd, "\n", 1);
        }
        written = fileSize(fd);
    }
    state.counters["bytes"] = static_cast<double>(written);
    ::close(fd);
}

BENCHMARK(throughConsoleOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(oneWritePerCharacter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bitrate
