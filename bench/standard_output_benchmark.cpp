// Standard output redirected to a file: 100,000 lines through console output, against the
// same bytes through C stdio's buffered fputs, and written one character per write.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/console_output.h"
#include "base/text_store.h"

namespace bitrate {
namespace {

constexpr int lineCount = 100'000;

// The lines written: the result line over and over (0), or 64 lines of 0 to 79 printable
// characters in turn (1), the same every run.
std::vector<std::string> linesOf(std::int64_t kind) {
    if (kind == 0) return {"DIVX video bitrate should be: 933kbps"};
    std::mt19937 random(1);
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i) {
        std::string text(random() % 80, ' ');
        for (char& c : text) c = static_cast<char>(' ' + random() % 95);
        lines.push_back(text);
    }
    return lines;
}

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
    const std::vector<std::string> lines = linesOf(state.range(0));
    std::vector<StringValue> texts;
    for (const std::string& line : lines) texts.push_back(constantText(line));
    TextStore store;
    off_t written = 0;
    for (auto _ : state) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
        ConsoleState console;
        console.devices.sys = &sys;
        console.devices.standardOutput = openStandardOutput(sys, fd);
        console.outputIsConsole = false;
        for (int i = 0; i < lineCount; ++i) writeLine(console, store, texts[i % texts.size()]);
        flushConsole(console);
        written = fileSize(fd);
    }
    state.counters["bytes"] = static_cast<double>(written);
    ::close(fd);
}

// What a C program would do: fputs into the stream's own buffer, written as it fills.
void throughStdio(benchmark::State& state) {
    const int fd = openScratchFile();
    // Each with its line end, as a C program would hold it: one fputs a line.
    std::vector<std::string> lines = linesOf(state.range(0));
    for (std::string& line : lines) {
        line.push_back('\r');
        line.push_back('\n');
    }
    std::FILE* const stream = ::fdopen(fd, "w");
    off_t written = 0;
    for (auto _ : state) {
        ::ftruncate(fd, 0);
        std::fseek(stream, 0, SEEK_SET);
        for (int i = 0; i < lineCount; ++i) std::fputs(lines[i % lines.size()].c_str(), stream);
        std::fflush(stream);
        written = fileSize(fd);
    }
    state.counters["bytes"] = static_cast<double>(written);
    std::fclose(stream);
}

void oneWritePerCharacter(benchmark::State& state) {
    const int fd = openScratchFile();
    const std::vector<std::string> lines = linesOf(state.range(0));
    off_t written = 0;
    for (auto _ : state) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
        for (int i = 0; i < lineCount; ++i) {
            for (const char c : lines[i % lines.size()]) ::write(fd, &c, 1);
            ::write(fd, "\r", 1);
            ::write(fd, "\n", 1);
        }
        written = fileSize(fd);
    }
    state.counters["bytes"] = static_cast<double>(written);
    ::close(fd);
}

BENCHMARK(throughConsoleOutput)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(throughStdio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(oneWritePerCharacter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bitrate
