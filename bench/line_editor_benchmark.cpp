// The line editor's costs: a pasted 255-character line decoded and edited; a typed key,
// whose rendering should grow with what it changed and not with the line; a run of 16
// characters put in at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "platform/keyboard_decoder.h"
#include "platform/terminal_renderer.h"

namespace bitrate {
namespace {

ssize_t writeNothing(void*, int, const void*, std::size_t count) {
    return static_cast<ssize_t>(count);
}

struct Desk {
    SystemCalls sys = posixSystemCalls();
    ConsoleState console;
    LineEditor editor;
    TerminalRenderer renderer = makeRenderer(ansiCapabilities());
    Terminal terminal;

    Desk() {
        sys.table.write = writeNothing;
        console.devices.sys = &sys;
        console.devices.screen = makeScreen(25, 80);
        console.scrollingArea = {1, 24};
        console.outputIsConsole = true;
        console.inputIsConsole = true;
        composeUpdate(renderer, console.devices.screen, terminal);
    }
    // The bytes that bring the terminal up to date, as a flush would send them.
    std::size_t render() {
        composeUpdate(renderer, console.devices.screen, terminal);
        return renderer.buffer.size();
    }
    void type(std::string_view text) {
        for (char c : text) actOnKey(editor, console, {static_cast<std::uint8_t>(c), 0});
        putTypedAhead(editor, console);
    }
};

std::string lettersOf(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

std::string pastedLine() { return lettersOf(255) + "\r"; }

// Terminal bytes of a pasted line through the decoder into the editor, up to its Enter:
// every key waiting, so the characters go in as runs of 16.
void pastedLineDecodedAndEdited(benchmark::State& state) {
    Desk desk;
    KeyDecoder decoder = makeKeyDecoder(0x7F);
    const std::string bytes = pastedLine();
    std::int64_t length = 0;
    for (auto _ : state) {
        setOutputPosition(desk.console, {1, 1});
        startLine(desk.editor, desk.console);
        for (char byte : bytes) {
            const DecodeStep step = feedByte(decoder, static_cast<std::uint8_t>(byte));
            if (step.what == Decoded::key) actOnKey(desk.editor, desk.console, step.key);
        }
        length += desk.editor.line.length;
    }
    if (length != 255 * static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("line lost");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(pastedLineDecodedAndEdited);

// Each iteration types "y" and takes it back with Backspace, each key followed by an
// update of the terminal; the counter is the bytes an update sends.
void typeAndTakeBackOneKey(benchmark::State& state, Desk& desk) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        actOnKey(desk.editor, desk.console, {'y', 0});
        putTypedAhead(desk.editor, desk.console);
        bytes += desk.render();
        actOnKey(desk.editor, desk.console, {0x08, 0});
        bytes += desk.render();
    }
    state.counters["bytes/key"] =
        benchmark::Counter(static_cast<double>(bytes) / 2, benchmark::Counter::kAvgIterations);
}

// One key and its undoing, each rendered: a character typed over the end of a line of
// `range(0)` characters and deleted again changes one cell whatever the line's length.
void keyAtTheEnd(benchmark::State& state) {
    Desk desk;
    startLine(desk.editor, desk.console);
    desk.type(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    desk.render();
    typeAndTakeBackOneKey(state, desk);
}
BENCHMARK(keyAtTheEnd)->Arg(16)->Arg(64)->Arg(254);

// The same pair inserted at the start of the line moves every character of it: its cost
// grows with the line.
void keyInsertedAtTheStart(benchmark::State& state) {
    Desk desk;
    startLine(desk.editor, desk.console);
    desk.type(lettersOf(static_cast<std::size_t>(state.range(0))));
    actOnKey(desk.editor, desk.console, {0, 0x47});  // Home
    actOnKey(desk.editor, desk.console, {0, 0x52});  // Ins
    desk.render();
    typeAndTakeBackOneKey(state, desk);
}
BENCHMARK(keyInsertedAtTheStart)->Arg(16)->Arg(64)->Arg(254);

// Sixteen characters that arrive together go in as one run: one redisplay and one update
// of the terminal. Side by side, the same characters typed one at a time, each shown.
void sixteenCharacters(benchmark::State& state, bool together) {
    Desk desk;
    const std::string typed = lettersOf(16);
    std::size_t bytes = 0;
    std::int64_t updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearScreen(desk.console);
        startLine(desk.editor, desk.console);
        desk.render();
        state.ResumeTiming();
        for (char c : typed) {
            actOnKey(desk.editor, desk.console, {static_cast<std::uint8_t>(c), 0});
            if (together) continue;
            putTypedAhead(desk.editor, desk.console);
            bytes += desk.render();
            ++updates;
        }
        putTypedAhead(desk.editor, desk.console);
        bytes += desk.render();
        ++updates;
    }
    if (desk.editor.line.text() != typed) state.SkipWithError("line lost");
    state.counters["updates/line"] =
        benchmark::Counter(static_cast<double>(updates), benchmark::Counter::kAvgIterations);
    state.counters["bytes/line"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(sixteenCharacters, together, true);
BENCHMARK_CAPTURE(sixteenCharacters, oneAtATime, false);

}  // namespace
}  // namespace bitrate
