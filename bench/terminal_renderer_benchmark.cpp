// The renderer's costs on an 80 x 25 terminal: the first frame after a clear, and the
// frames of a line being edited. Each set is varied, so that no single row's plan decides
// the figure; the bytes sent are checked against those of a first untimed pass.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal_renderer.h"

namespace bitrate {
namespace {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;

void writeText(Screen& screen, int row, int column, std::string_view text) {
    for (char c : text) {
        if (column >= screen.columns) return;
        cellAt(screen, row, column++).code = static_cast<std::uint8_t>(c);
    }
}

Screen screenOf(const std::vector<std::pair<int, std::string_view>>& lines) {
    Screen screen = makeScreen(screenRows, screenColumns);
    for (const auto& [row, text] : lines) writeText(screen, row, 0, text);
    screen.cursorShape = CursorShape::underline;
    return screen;
}

// Screens as a cleared terminal first shows them: a title and a prompt, a finished
// dialogue, a page of long lines, the function-key line alone.
std::vector<Screen> firstFrames() {
    std::vector<Screen> screens;
    screens.push_back(screenOf({{0, "DIVX bitrate calculator"},
                                {1, "by the bitrate developers"},
                                {3, "Video"},
                                {4, "Hours: "}}));
    screens.back().cursorRow = 4;
    screens.back().cursorColumn = 7;
    screens.push_back(screenOf({{0, "DIVX bitrate calculator"},
                                {1, "by the bitrate developers"},
                                {3, "Video"},
                                {4, "Hours: 1"},
                                {5, "Minutes: 30"},
                                {6, "Seconds: 0"},
                                {8, "Audio"},
                                {9, "Bitrate (kbps): 128"},
                                {11, "CD"},
                                {12, "Size (MB): 700"},
                                {14, "Video bitrate: 933 kbps"}}));
    Screen page = makeScreen(screenRows, screenColumns);
    for (int row = 0; row < screenRows - 1; ++row)
        for (int column = 0; column < screenColumns; ++column)
            cellAt(page, row, column).code = static_cast<std::uint8_t>('!' + (row + column) % 90);
    screens.push_back(page);
    screens.push_back(screenOf({{24, "1Help  2Save  3Load  4Print  10Quit"}}));
    return screens;
}

// Pairs of screens a key apart on the line "Size (MB): " and its answer: a character typed
// at the end, one inserted at the start, one deleted in the middle, the line erased, and a
// character overwritten. Each frame goes from one of a pair to the other and back.
std::vector<std::pair<Screen, Screen>> lineEdits() {
    const std::string_view prompt = "Size (MB): ";
    const auto line = [&](std::string_view answer, int cursor) {
        Screen screen = screenOf({{0, "DIVX bitrate calculator"}, {12, prompt}});
        writeText(screen, 12, static_cast<int>(prompt.size()), answer);
        screen.cursorRow = 12;
        screen.cursorColumn = static_cast<int>(prompt.size()) + cursor;
        return screen;
    };
    std::vector<std::pair<Screen, Screen>> edits;
    edits.emplace_back(line("70", 2), line("700", 3));
    edits.emplace_back(line("1234567890123456789012345", 0), line("91234567890123456789012345", 1));
    edits.emplace_back(line("1234567890123456789012345", 13), line("123456789012456789012345", 12));
    edits.emplace_back(line("650.5", 5), line("", 0));
    edits.emplace_back(line("4700", 1), line("4900", 2));
    return edits;
}

Terminal terminalOfScreen() {
    Terminal terminal;
    terminal.utf8 = true;
    terminal.rows = screenRows;
    terminal.columns = screenColumns;
    return terminal;
}

// Times `composeAll`, which composes a set's frames and gives the bytes they came to, once
// a pass; `expected` is what an untimed pass gave, which every timed one must give too.
template <typename ComposeAll>
void timeFrames(benchmark::State& state, ComposeAll composeAll, std::size_t expected,
                std::size_t framesPerPass) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = composeAll();
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes != expected) state.SkipWithError("the frames changed");
    const auto frames = static_cast<double>(framesPerPass);
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes/frame"] = static_cast<double>(expected) / frames;
}

// Each iteration draws every screen of the set on a freshly cleared terminal.
void firstFrame(benchmark::State& state) {
    const std::vector<Screen> screens = firstFrames();
    const Terminal terminal = terminalOfScreen();
    TerminalRenderer renderer = makeRenderer(ansiCapabilities());
    const auto drawAll = [&] {
        std::size_t bytes = 0;
        for (const Screen& screen : screens) {
            forgetShownScreen(renderer);
            composeUpdate(renderer, screen, terminal);
            bytes += renderer.buffer.size();
        }
        return bytes;
    };
    const std::size_t expected = drawAll();
    timeFrames(state, drawAll, expected, screens.size());
}
BENCHMARK(firstFrame);

// Each iteration makes every edit of the set and takes it back, each frame composed; the
// step from one pair to the next is a frame of its own.
void lineEdit(benchmark::State& state) {
    const std::vector<std::pair<Screen, Screen>> edits = lineEdits();
    const Terminal terminal = terminalOfScreen();
    TerminalRenderer renderer = makeRenderer(ansiCapabilities());
    const auto editAll = [&] {
        std::size_t bytes = 0;
        for (const auto& [before, after] : edits) {
            composeUpdate(renderer, before, terminal);
            bytes += renderer.buffer.size();
            composeUpdate(renderer, after, terminal);
            bytes += renderer.buffer.size();
            composeUpdate(renderer, before, terminal);
            bytes += renderer.buffer.size();
        }
        return bytes;
    };
    editAll();  // from a cleared terminal to the last pair's first screen
    const std::size_t expected = editAll();
    timeFrames(state, editAll, expected, 3 * edits.size());
}
BENCHMARK(lineEdit);

}  // namespace
}  // namespace bitrate
