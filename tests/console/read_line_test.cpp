// Whole lines read from a fake keyboard terminal and from a redirected standard input: the
// runs of waiting characters, when the screen is brought up to date, the special keys, and
// how a line ends (Enter, a break, the end of the input).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "base/errors.h"
#include "support/console_fixture.h"
#include "support/screen_grid.h"

namespace bitrate {
namespace {

// Runs the line editor on a fake system and checks what whole lines come out. A test fills the
// fake input, schedules bytes for later where it wants a wait, and then calls readLines, which
// gathers the finished lines and turns the exception that stops reading into text. The keyboard's
// beforeWait hook links the parts: it counts the waits, notes the cursor shape and flushes the
// console, so a test can tell how often reading ran dry and what the screen model held then.
constexpr std::int64_t second = 1'000'000'000;

// How reading lines came to an end.
struct Reading {
    std::vector<std::string> lines;  // the lines returned, in order
    std::string ending;              // "break", "error 62", or "" while lines kept coming
    std::string lastLine;            // the line as it stood when reading ended
    int lastCursor = 0;
};

// The hook set in the constructor keeps this object's address, so a LineReader has to stay where
// it was built; a copy or a move would leave the hook with the old object.
struct LineReader {
    explicit LineReader(ConsoleFixtureOptions options = {}) : fixture(options) {
        keyboard = openKeyboard(fixture.sys, fixture.terminal, {}, lineInputFd(fixture.console));
        // The shape is taken from the screen model before the flush, so it is the one chosen for
        // this wait.
        keyboard.beforeWait = [this] {
            ++waits;
            shapesAtWaits.push_back(fixture.console.devices.screen.cursorShape);
            flushConsole(fixture.console);
        };
    }

    // Stops after `most` lines with an empty ending, or earlier when readLine throws; lines
    // finished before the exception are kept.
    Reading readLines(int most = 10) {
        Reading reading;
        try {
            for (int i = 0; i < most; ++i) {
                readLine(editor, fixture.console, keyboard);
                reading.lines.emplace_back(editor.line.text());
            }
        } catch (const BreakRequest&) {
            reading.ending = "break";
        } catch (const RunTimeError& error) {
            // The ids carry an offset of 0x1000: 0x103E gives "error 62".
            reading.ending = "error " + std::to_string(static_cast<int>(error.id) - 0x1000);
        }
        // An exception leaves the unfinished text in the editor: "12\r34" and then Ctrl+C gives
        // the line "12" and a lastLine of "34" with the cursor at 2.
        reading.lastLine = editor.line.text();
        reading.lastCursor = editor.line.cursor;
        return reading;
    }

    std::string& terminalInput() { return fixture.fake.descriptor(fixture.terminal).input; }
    std::string& standardInput() { return fixture.fake.descriptor(0).input; }
    // Flushes first so that pending bells are counted. The count covers all standard output so
    // far, not just the last line.
    int beeps() {
        flushConsole(fixture.console);
        const std::string& out = fixture.standardOutput();
        return static_cast<int>(std::count(out.begin(), out.end(), '\a'));
    }

    // Declared before the keyboard, which is opened on it and is destroyed first.
    ConsoleFixture fixture;
    Keyboard keyboard;
    LineEditor editor;
    int waits = 0;
    std::vector<CursorShape> shapesAtWaits;
};

std::string pastedCharacters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(ReadLine, RedirectedInputEndsLinesAtCrLfOrCrLfAndEndsWithError62) {
    struct InputCase {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
        std::string ending;
        std::string lastLine;
    };
    // 300 characters make 18 runs of 16 and one of 12. Fifteen runs fill 240 places; each of the
    // next three would reach 256 and is refused, but the last 12 fit, giving 252. Hence the
    // expected substr(0, 240) and substr(288).
    const std::string pasted = pastedCharacters(300);
    // clang-format off
    const InputCase cases[] = {
        {"each line end once", "12\r\n34\n56\r78\n", {"12", "34", "56", "78"}, "error 62", ""},
        {"a last line without a line end is ended as if by one", "12\n78", {"12", "78"}, "error 62", ""},
        {"empty lines", "\r\n\n\r\r", {"", "", "", ""}, "error 62", ""},
        {"a CR LF split over two lines is one line end", "\r\nx\r\n", {"", "x"}, "error 62", ""},
        {"a zero byte is the character FE", std::string("a\0b\r", 4), {"a\xFE" "b"}, "error 62", ""},
        {"control bytes act as keys", "x\bq\r1\t2\rabc\x1b" "d\r",
         {"q", "1       2", "d"}, "error 62", ""},
        {"ctrl+c breaks", "12\r34\x03" "56\r", {"12"}, "break", "34"},
        {"characters beyond a run of 16 all arrive", pasted.substr(0, 40) + "\r",
         {pasted.substr(0, 40)}, "error 62", ""},
        {"runs that would pass 255 are refused whole", pasted + "\r",
         {pasted.substr(0, 240) + pasted.substr(288)}, "error 62", ""},
        {"nothing at all", "", {}, "error 62", ""},
        {"the end of a last line moves the cursor to its end", "abc\x0b", {"abc"}, "error 62", ""},
    };
    // clang-format on
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineReader reader({.inputIsConsole = false});
        reader.standardInput() = c.input;
        // The default of ten exceeds the four lines a case holds at most, so reading goes on to
        // the exception that sets the ending.
        const Reading reading = reader.readLines();
        EXPECT_EQ(reading.lines, c.lines);
        EXPECT_EQ(reading.ending, c.ending);
        EXPECT_EQ(reading.lastLine, c.lastLine);
        EXPECT_EQ(reading.lastCursor, static_cast<int>(c.lastLine.size()));
    }
}

TEST(ReadLine, RedirectedInputIsEchoedOnlyWhereOutputIsTheConsole) {
    {
        LineReader echoed({.inputIsConsole = false});
        // Esc clears "12", then "[" and "A" go in as plain characters.
        echoed.standardInput() = "12\x1b[A\r";  // the bytes of Up are keys of their own here
        ASSERT_EQ(echoed.readLines(1).lines, std::vector<std::string>{"[A"});
        EXPECT_EQ(screenGrid(echoed.fixture.console.devices.screen)[0], "[A");
        EXPECT_EQ(echoed.beeps(), 0);
    }
    LineReader silent({.outputIsConsole = false, .inputIsConsole = false});
    // The literal is split because "\x1b34" would be read as one long hexadecimal escape.
    silent.standardInput() =
        "12\x1b"
        "34\r";
    ASSERT_EQ(silent.readLines(1).lines, std::vector<std::string>{"34"});
    flushConsole(silent.fixture.console);
    // Just the finished line arrives: neither the erased "12" nor a line end is written.
    EXPECT_EQ(silent.fixture.standardOutput(), "34");
    EXPECT_EQ(screenGrid(silent.fixture.console.devices.screen)[0], "");
}

// Redirected input keeps the keyboard's rule: the screen and standard output are brought up
// to date when no byte is at hand, whether or not the line is echoed, and only then.
TEST(ReadLine, RedirectedInputFlushesOnlyWhenItWaits) {
    for (const bool outputIsConsole : {true, false}) {
        LineReader reader({.outputIsConsole = outputIsConsole, .inputIsConsole = false});
        reader.standardInput() = "12\r34";
        // Times are in nanoseconds. "34" is read without a pause, so the wait for this Enter is
        // the single one counted below.
        reader.fixture.fake.scheduleInput(second, 0, "\r");
        ASSERT_EQ(reader.readLines(2).lines, (std::vector<std::string>{"12", "34"}))
            << outputIsConsole;
        EXPECT_EQ(reader.waits, 1) << outputIsConsole;
    }
}

// A regular file never makes a read wait: each byte is one read, with no poll, no count
// asked and no update of the screen before it. A signal's note is still acted on, after
// the byte during which it came.
TEST(ReadLine, ARegularFileCostsOneReadAByteAndStillHearsSignals) {
    LineReader reader({.outputIsConsole = false, .inputIsConsole = false});
    FakeDescriptor file;
    file.regularFile = true;
    file.input = "12\r\n34\r";
    reader.fixture.fake.addDescriptor(file, 0);
    reader.keyboard = openKeyboard(reader.fixture.sys, -1, {}, 0);
    reader.keyboard.beforeWait = [&reader] { ++reader.waits; };
    SignalNotes& notes = signalNotes();
    reader.fixture.fake.onInterrupt = [&notes] { notes.resized = 0; };
    notes.resized = 1;
    const int callsBefore = reader.fixture.fake.systemCalls;
    ASSERT_EQ(reader.readLines(2).lines, (std::vector<std::string>{"12", "34"}));
    EXPECT_EQ(reader.fixture.fake.systemCalls - callsBefore, 7);
    EXPECT_EQ(reader.waits, 0);
    EXPECT_EQ(reader.fixture.fake.interruptsSeen, 1);
    EXPECT_EQ(notes.resized, 0);
}

// Characters that are all waiting go in as one run, with one redisplay and one flush.
TEST(ReadLine, WaitingCharactersGoInWithOneFlush) {
    LineReader reader;
    reader.terminalInput() = "abcdefghijklmnop";
    reader.fixture.fake.scheduleInput(second, reader.fixture.terminal, "\r");
    // A copy, because the descriptor's output grows while the line is read; its size marks where
    // the search for new output starts.
    const std::string before = reader.fixture.fake.descriptor(reader.fixture.terminal).output;
    ASSERT_EQ(reader.readLines(1).lines, std::vector<std::string>{"abcdefghijklmnop"});
    EXPECT_EQ(reader.waits, 1);
    const std::string& sent = reader.fixture.fake.descriptor(reader.fixture.terminal).output;
    // Finding the 16 letters side by side shows that nothing, such as a cursor movement, was sent
    // between them.
    EXPECT_NE(sent.find("abcdefghijklmnop", before.size()), std::string::npos);
}

// A key typed costs its wait, its reads, the test for a key waiting and the update of the
// screen: the count of waiting bytes that the test asks for serves the reads that follow.
// Keys that arrive together (a paste) share one wait, one test and one update.
TEST(ReadLine, AKeyCostsItsWaitItsReadsATestAndOneUpdate) {
    LineReader reader;
    std::vector<int> callsAtWaits;
    reader.keyboard.beforeWait = [&] {
        callsAtWaits.push_back(reader.fixture.fake.systemCalls);
        flushConsole(reader.fixture.console);
    };
    const char* keys[] = {"1", "2", "\x1b[D", "\x7f", "\x1b[3~", "pasted"};
    std::int64_t at = 0;
    for (const char* key : keys)
        reader.fixture.fake.scheduleInput(at += second, reader.fixture.terminal, key);
    reader.fixture.fake.scheduleInput(at += second, reader.fixture.terminal, "\r");
    ASSERT_EQ(reader.readLines(1).lines, std::vector<std::string>{"pasted"});
    ASSERT_EQ(callsAtWaits.size(), std::size(keys) + 1);
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(callsAtWaits[i + 1] - callsAtWaits[i],
                  static_cast<int>(std::string_view(keys[i]).size()) + 3)
            << keys[i];
    }
}

TEST(ReadLine, TheCursorShowsTheModeWhileWaitingAndIsHiddenAfterwards) {
    LineReader reader;
    reader.terminalInput() = "a";
    // This is the Insert key, which switches the mode between the two waits: underline before it,
    // block after it.
    reader.fixture.fake.scheduleInput(second, reader.fixture.terminal, "\x1b[2~");
    reader.fixture.fake.scheduleInput(2 * second, reader.fixture.terminal, "b\r");
    ASSERT_EQ(reader.readLines(1).lines, std::vector<std::string>{"ab"});
    EXPECT_EQ(reader.shapesAtWaits,
              (std::vector<CursorShape>{CursorShape::underline, CursorShape::block}));
    EXPECT_EQ(reader.fixture.console.devices.screen.cursorShape, CursorShape::hidden);
}

TEST(ReadLine, CtrlPrtScBeepsAndSwitchesPrinterEchoForTheLineCopiedAtEnter) {
    LineReader reader;
    reader.terminalInput() =
        "\x1bp"
        "12\r";  // Alt+P stands for Ctrl+PrtSc
    ASSERT_EQ(reader.readLines(1).lines, std::vector<std::string>{"12"});
    EXPECT_TRUE(reader.fixture.console.printerEcho);
    EXPECT_EQ(reader.beeps(), 1);
    EXPECT_EQ(reader.fixture.printed(), "12");

    // The same reader goes on, so this second Alt+P turns the echo off again and "34" is not added
    // to the printed text.
    reader.terminalInput() =
        "\x1bp"
        "34\r";
    ASSERT_EQ(reader.readLines(1).lines, std::vector<std::string>{"34"});
    EXPECT_FALSE(reader.fixture.console.printerEcho);
    EXPECT_EQ(reader.fixture.printed(), "12");
}

TEST(ReadLine, TheKeyThatEndsAPauseNeverReachesTheLine) {
    LineReader reader;
    reader.terminalInput() = "\x1bs";  // Alt+S stands for Ctrl+NumLock
    // The "A" comes while the pause is on and is used up by ending it; only the later "1" becomes
    // text.
    reader.fixture.fake.scheduleInput(second, reader.fixture.terminal, "A");
    reader.fixture.fake.scheduleInput(2 * second, reader.fixture.terminal, "1\r");
    EXPECT_EQ(reader.readLines(1).lines, std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace bitrate
