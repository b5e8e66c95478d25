/*
 * Checks console output on its three ways out: the screen with its scrolling area, redirected
 * standard output, and the printer that echoes the screen. Screen tests read the grid and the
 * one-based output position. Redirected bytes are buffered, so tests flush before they read them,
 * and it is the flush that reports a failed write. Printer bytes go out as they are written, so
 * their faults come from the writing call itself. The fixture's fake system supplies short writes,
 * errors and the clock.
 */
#include "console/console_output.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/console_fixture.h"
#include "support/screen_grid.h"

namespace bitrate {
namespace {

std::string repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// The settings come from the block handed in, never from the process's own environment.
TEST(ConsoleOutput, SettingsAreReadFromTheEnvironmentHandedIn) {
    // An entry that is set but empty differs from an unset one, hence the "-". The fourth case
    // shows that a longer name and an entry without an equals sign are passed over and that the
    // first TERM wins; the fifth, that LC_ALL outranks LANG.
    const struct {
        std::vector<std::string> entries;
        std::string term;  // "-": unset
        bool utf8;
        std::string printerPath;
    } cases[] = {
        {{}, "-", false, ""},
        {{"TERM=vt100", "LANG=de_DE.UTF-8", "BITRATE_PRINTER=out.txt"}, "vt100", true, "out.txt"},
        {{"TERM=", "BITRATE_PRINTER="}, "", false, ""},
        {{"TERMINAL=x", "TERM", "TERM=linux", "TERM=xterm"}, "linux", false, ""},
        {{"LC_ALL=C", "LANG=C.UTF-8"}, "-", false, ""},
    };
    for (const auto& c : cases) {
        // The block needs writable characters, so the entries are copied. The copy also has to
        // outlive the checks, because settings.term is a plain pointer.
        std::vector<std::string> entries = c.entries;
        std::vector<char*> block;
        for (std::string& entry : entries) block.push_back(entry.data());
        block.push_back(nullptr);
        const ConsoleSettings settings = consoleSettingsFromEnvironment(block.data());
        EXPECT_EQ(settings.term ? std::string(settings.term) : "-", c.term) << c.term;
        EXPECT_EQ(settings.utf8, c.utf8) << c.term;
        EXPECT_EQ(settings.printerPath, c.printerPath) << c.term;
    }
    // A null block is accepted and reads as an empty environment.
    EXPECT_EQ(consoleSettingsFromEnvironment(nullptr).term, nullptr);
}

// Of four rows, the upper three scroll. The line ends of "three", "four" and "five" each scroll
// once, which leaves two texts above a blank row, while "keys" stays put on the fourth.
TEST(ConsoleOutput, ScrollsEveryRowButTheLastWhichNeverMoves) {
    ConsoleFixture f({.rows = 4, .columns = 6});
    clearScreen(f.console);
    putScreenText(f.console, 4, 1, "keys");
    for (const char* line : {"one", "two", "three", "four", "five"})
        writeLine(f.console, f.texts, textOf(line));
    EXPECT_TRUE(gridMatches(screenGrid(f.console.devices.screen), {"four", "five", "", "keys"}));
    EXPECT_EQ(outputPosition(f.console), (OutputPosition{3, 1}));
}

TEST(ConsoleOutput, ThirtyLinesOnTheUsualScreenLeaveTheLastTwentyThreeAndABlankRow) {
    ConsoleFixture f;
    clearScreen(f.console);
    std::vector<std::string> texts;
    for (int i = 1; i <= 30; ++i) texts.push_back("line " + std::to_string(i));
    for (const std::string& text : texts) writeLine(f.console, f.texts, textOf(text));
    const std::vector<std::string> lastTwentyThree(texts.begin() + 7, texts.end());
    EXPECT_TRUE(gridMatches(screenGrid(f.console.devices.screen), lastTwentyThree));
    EXPECT_EQ(f.console.devices.screen.scrolls, 7u);
}

// From column 60 of 80 there is room for 21 characters: 21 stay on the row, 22 move down whole. A
// text that starts in column 1 has no better place to go, so 100 characters begin there and wrap.
// In each case the position afterwards is column 1 of the row below the text.
TEST(ConsoleOutput, TheFitRuleMovesATextThatDoesNotFitToTheNextLine) {
    const struct {
        int startColumn;
        int length;
        OutputPosition textStart;
        OutputPosition after;
    } cases[] = {
        {1, 80, {1, 1}, {2, 1}},    // exactly a row: no empty line follows
        {60, 30, {2, 1}, {3, 1}},   // a line end comes first
        {60, 21, {1, 60}, {2, 1}},  // just fits the room left
        {60, 22, {2, 1}, {3, 1}},   // one too many
        {1, 100, {1, 1}, {3, 1}},   // longer than a row: continues by the wrap rule
        {1, 0, {1, 1}, {2, 1}},     // an empty text gives an empty line
        {81, 1, {2, 1}, {3, 1}},    // past the end of a row
    };
    for (const auto& c : cases) {
        ConsoleFixture f;
        clearScreen(f.console);
        setOutputPosition(f.console, {1, c.startColumn});
        const std::string text = repeat('x', c.length);
        writeLine(f.console, f.texts, textOf(text));
        const Screen& screen = f.console.devices.screen;
        // An empty text leaves no cell to look at; its position afterwards is still checked.
        if (c.length > 0) {
            EXPECT_EQ(cellAt(screen, c.textStart.row - 1, c.textStart.column - 1).code, 'x')
                << c.startColumn << " " << c.length;
        }
        // A text that moved down must leave nothing on the row it did not fit.
        if (c.textStart.row == 2) {
            EXPECT_EQ(screenGrid(screen)[0], "");
        }
        EXPECT_EQ(outputPosition(f.console), c.after) << c.startColumn << " " << c.length;
    }
}

TEST(ConsoleOutput, WritingALineReleasesATemporaryAndLeavesAConstant) {
    ConsoleFixture f({.outputIsConsole = false});
    const StringValue& joined =
        joinText(f.texts, makeTemporary(f.texts, "933"), constantText("kbps"));
    // Joining leaves one temporary in use, not two: the one that held "933" is not left over
    // beside the result.
    ASSERT_EQ(temporariesInUse(f.texts), 1);
    writeLine(f.console, f.texts, joined);
    EXPECT_EQ(temporariesInUse(f.texts), 0);
    writeLine(f.console, f.texts, constantText("Video"));
    flushConsole(f.console);
    EXPECT_EQ(f.standardOutput(), "933kbps\r\nVideo\r\n");
}

// Filling a row does not wrap yet. The position becomes column 11 of 10, and the wrap waits for
// the next character. That lets a line end after a full row move down just once instead of leaving
// an empty row. The cursor has no column 11, so it is shown on the last one.
TEST(ConsoleOutput, TheLastColumnLeavesThePositionPastTheEndUntilTheNextCharacter) {
    ConsoleFixture f({.rows = 5, .columns = 10});
    clearScreen(f.console);
    writeText(f.console, textOf("0123456789"));
    EXPECT_TRUE(pastEndOfLine(f.console));
    EXPECT_EQ(outputPosition(f.console), (OutputPosition{1, 11}));
    EXPECT_EQ(f.console.devices.screen.cursorRow, 0);
    EXPECT_EQ(f.console.devices.screen.cursorColumn, 9);  // shown on the last column
    writeChar(f.console, 'a');
    EXPECT_EQ(outputPosition(f.console), (OutputPosition{2, 2}));
    EXPECT_EQ(screenGrid(f.console.devices.screen)[1], "a");

    // With the "a" already there, these nine characters fill the second row exactly.
    writeText(f.console, textOf("bcdefghij"));
    writeLineEnd(f.console);  // ends the filled row: no empty line
    EXPECT_EQ(outputPosition(f.console), (OutputPosition{3, 1}));
}

// Clearing covers the last row too, although scrolling never touches it.
TEST(ConsoleOutput, ClearingBlanksEveryRowAndHomesThePosition) {
    ConsoleFixture f({.rows = 3, .columns = 4});
    writeLine(f.console, f.texts, textOf("abcdef"));
    putScreenText(f.console, 3, 1, "1234");
    clearScreen(f.console);
    EXPECT_TRUE(gridMatches(screenGrid(f.console.devices.screen), {}));
    EXPECT_EQ(outputPosition(f.console), (OutputPosition{1, 1}));
}

// The fit rule still holds when output is redirected: after "x" 79 columns are left, so the 90
// characters start a new line. The wrap rule does not, so the 100 characters go out unbroken. The
// screen and its output position stay as they were.
TEST(ConsoleOutput, RedirectedOutputGetsTheBytesWithCrLfAndTheScreenNone) {
    ConsoleFixture f({.outputIsConsole = false});
    ASSERT_FALSE(f.console.outputIsConsole);
    clearScreen(f.console);
    writeLine(f.console, f.texts, textOf("Hours? "));
    writeText(f.console, textOf("x"));
    const std::string long90 = repeat('y', 90);
    writeLine(f.console, f.texts, textOf(long90));   // does not fit the 79 columns left
    writeText(f.console, textOf(repeat('z', 100)));  // and nothing wraps by itself
    flushConsole(f.console);
    EXPECT_EQ(f.standardOutput(), "Hours? \r\nx\r\n" + long90 + "\r\n" + repeat('z', 100));
    EXPECT_EQ(screenGrid(f.console.devices.screen)[0], "");
    EXPECT_EQ(outputPosition(f.console), (OutputPosition{1, 1}));
}

// Characters written this way skip both standard output and the printer, even with printer echo
// on, yet they still wrap on the screen: the fifth goes to the second row of four columns.
TEST(ConsoleOutput, TheLineEditorsEchoGoesToTheScreenOnly) {
    ConsoleFixture f({.rows = 3, .columns = 4, .outputIsConsole = false});
    f.console.printerEcho = true;
    for (char c : std::string("12345")) writeScreenChar(f.console, static_cast<std::uint8_t>(c));
    flushConsole(f.console);
    EXPECT_EQ(f.standardOutput(), "");
    EXPECT_EQ(f.printed(), "");
    EXPECT_TRUE(gridMatches(screenGrid(f.console.devices.screen), {"1234", "5"}));
}

// The printer gets only what is written between the two switches. The prompt on the same row came
// earlier, so the paper starts with "12" where the screen has "Hours? 12".
TEST(ConsoleOutput, PrinterEchoSendsTheSameCharactersAndCrLf) {
    ConsoleFixture f;
    clearScreen(f.console);
    writeText(f.console, textOf("Hours? "));
    switchPrinterEcho(f.console);
    // Switching echo on does not touch the printer, so a missing one is noticed at the first
    // character and not at the switch.
    EXPECT_EQ(f.fake.files.count("printer"), 0u);  // opened at its first character
    writeText(f.console, textOf("12"));
    writeLineEnd(f.console);
    writeLine(f.console, f.texts, textOf("Redo from start"));
    switchPrinterEcho(f.console);
    writeLine(f.console, f.texts, textOf("not printed"));
    EXPECT_EQ(f.printed(), "12\r\nRedo from start\r\n");
    EXPECT_EQ(screenGrid(f.console.devices.screen)[0], "Hours? 12");
}

// Here the switch has no effect, so nothing reaches the printer and no fault can come from it.
TEST(ConsoleOutput, RedirectedOutputHasNoPrinterEcho) {
    ConsoleFixture f({.outputIsConsole = false});
    switchPrinterEcho(f.console);
    writeLine(f.console, f.texts, textOf("12"));
    EXPECT_EQ(f.printed(), "");
}

// The same kind of fault is told apart by where it happens. On opening, errors that mean no such
// device give deviceUnavailable and others deviceIoError; on writing, the error number selects
// among time-out, out of paper, device fault and I/O error.
TEST(ConsoleOutput, PrinterFaultsRaiseTheirErrors) {
    enum class Where { open, write, shortWrite };
    using enum ErrorNumber;
    const struct {
        Where where;
        int error;
        ErrorNumber errorNumber;
    } cases[] = {
        {Where::open, ENOENT, deviceUnavailable}, {Where::open, ENXIO, deviceUnavailable},
        {Where::open, ENODEV, deviceUnavailable}, {Where::open, EACCES, deviceIoError},
        {Where::open, EISDIR, deviceIoError},     {Where::write, EBUSY, deviceTimeout},
        {Where::write, ETIMEDOUT, deviceTimeout}, {Where::write, ENOSPC, outOfPaper},
        {Where::write, EIO, deviceFault},         {Where::write, EPERM, deviceIoError},
        {Where::shortWrite, 0, deviceIoError},
    };
    for (const auto& c : cases) {
        ConsoleFixture f;
        if (c.where == Where::open) f.fake.files["printer"].openError = c.error;
        // The next write of the whole fake system fails, so this relies on the printer's write
        // coming before any other.
        if (c.where == Where::write) f.fake.failNext(FakeCall::write, c.error);
        switchPrinterEcho(f.console);
        // The printer has a descriptor only after its first character, so one is printed before
        // the limit is set.
        if (c.where == Where::shortWrite) {
            writeChar(f.console, 'a');
            f.fake.descriptor(f.console.devices.printer.fd).mostPerWrite = 1;
        }
        try {
            writeText(f.console, textOf("a"));
            // With one byte taken per write the "a" still goes through; the two bytes of the line
            // end are the first that can be cut short.
            writeLineEnd(f.console);
            ADD_FAILURE() << "no fault for errno " << c.error;
        } catch (const RunTimeError& fault) {
            EXPECT_EQ(fault.id, errorMessage(c.errorNumber)) << "errno " << c.error;
        }
    }
}

// The first character opens the printer so that its descriptor can be filled up. The second then
// meets EAGAIN each time, and the wait must last exactly printerTimeoutSeconds on the fake clock.
// The character that timed out is not printed.
TEST(ConsoleOutput, APrinterThatTakesNothingWaitsTheDeviceTimeOutThenTimesOut) {
    ConsoleFixture f;
    switchPrinterEcho(f.console);
    writeChar(f.console, 'a');
    FakeDescriptor& printer = f.fake.descriptor(f.console.devices.printer.fd);
    printer.room = 0;
    printer.fullError = EAGAIN;
    const std::int64_t before = f.fake.now;
    try {
        writeChar(f.console, 'b');
        ADD_FAILURE() << "a printer that takes nothing did not time out";
    } catch (const RunTimeError& fault) {
        EXPECT_EQ(fault.id, errorMessage(ErrorNumber::deviceTimeout));
    }
    EXPECT_EQ(f.fake.now - before, printerTimeoutSeconds * 1'000'000'000LL);
    EXPECT_EQ(f.printed(), "a");
}

// Three refusals in a row stay below the time-out, so the write is tried again and each byte
// arrives once.
TEST(ConsoleOutput, APrinterThatIsBusyForAMomentGetsEveryByte) {
    ConsoleFixture f;
    switchPrinterEcho(f.console);
    f.fake.failNext(FakeCall::write, EAGAIN, 3);
    writeText(f.console, textOf("ab"));
    EXPECT_EQ(f.printed(), "ab");
}

TEST(ConsoleOutput, OnlyAPrinterTheUserNamedIsCreated) {
    // An empty path selects the default device, which must exist already. Either outcome checks
    // which path led to it, so success with the default fails the test just as a fault with the
    // named file does.
    for (const std::string named : {"", "printer"}) {
        ConsoleFixture f({.printerPath = named});
        switchPrinterEcho(f.console);
        try {
            writeChar(f.console, 'a');
            EXPECT_EQ(named, "printer");
            EXPECT_EQ(f.printed(), "a");
        } catch (const RunTimeError& fault) {
            EXPECT_EQ(named, "") << "the default device is never created";
            EXPECT_EQ(fault.id, errorMessage(ErrorNumber::deviceUnavailable));
            EXPECT_EQ(f.fake.files.count(defaultPrinterPath), 0u);
        }
    }
}

TEST(ConsoleOutput, APrinterPathThatIsADirectoryIsADeviceIoError) {
    ConsoleFixture f;
    f.fake.files["printer"].directory = true;
    switchPrinterEcho(f.console);
    try {
        writeChar(f.console, 'a');
        ADD_FAILURE() << "the character was printed";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.id, errorMessage(ErrorNumber::deviceIoError));
    }
    // The screen is served before the printer, so a printer fault does not cost the user the
    // character.
    EXPECT_EQ(screenGrid(f.console.devices.screen)[0], "a");  // the screen has it
}

// The beep goes into the same buffer as the text, which keeps its place behind the line.
TEST(ConsoleOutput, StandardOutputIsWrittenOnlyWhenFlushed) {
    ConsoleFixture f({.outputIsConsole = false});
    writeLine(f.console, f.texts, textOf("abc"));
    beep(f.console);
    EXPECT_EQ(f.standardOutput(), "");
    flushConsole(f.console);
    EXPECT_EQ(f.standardOutput(), "abc\r\n\x07");
}

// The output takes three bytes and then fails. Those three stay written, and the failure carries
// the system's error number unchanged.
TEST(ConsoleOutput, AFailedWriteOfStandardOutputIsAnOutputFailure) {
    for (const int error : {EPIPE, ENOSPC, EIO}) {
        ConsoleFixture f({.outputIsConsole = false});
        f.fake.descriptor(f.output).room = 3;
        f.fake.descriptor(f.output).fullError = error;
        writeLine(f.console, f.texts, textOf("abcdef"));
        try {
            flushConsole(f.console);
            ADD_FAILURE() << "no failure for errno " << error;
        } catch (const OutputFailure& failure) {
            EXPECT_EQ(failure.error, error);
        }
        EXPECT_EQ(f.standardOutput(), "abc");
    }
}

TEST(ConsoleOutput, AClosedStandardOutputIsAnOutputFailureAtTheEnd) {
    ConsoleFixture f({.outputIsConsole = false});
    f.fake.close(1);
    // Kept beforehand, so that the check below does not depend on what finishConsole leaves in the
    // console state.
    const int tty = f.console.devices.terminal.fd;
    writeLine(f.console, f.texts, textOf("abc"));
    EXPECT_THROW(finishConsole(f.console), OutputFailure);
    EXPECT_FALSE(f.fake.isOpen(tty));  // the terminal is handed back all the same
}

TEST(ConsoleOutput, AStandardOutputClosedAtStartStaysClosed) {
    FakeSystem fake;
    const int tty = fake.addTerminal("/dev/tty");
    fake.setStandardHandles(tty, -1);
    // Like a POSIX system, the fake now hands out the lowest free number, so opening the terminal
    // could yield 1. Text meant for the closed standard output would then land on the terminal;
    // descriptors above 2 prevent that.
    fake.reuseClosedStandardHandles = true;
    const SystemCalls sys = fake.calls();
    ConsoleState console = startConsole(sys, ConsoleSettings{}, ansiCapabilities());
    EXPECT_FALSE(console.outputIsConsole);
    EXPECT_GT(console.devices.terminal.fd, 2);
    EXPECT_FALSE(fake.isOpen(1));
    TextStore texts;
    // Nor may the printer take the closed number (printer echo needs output on the screen).
    console.devices.printer = makePrinter("printer");
    // Echo cannot be switched on while output is redirected, so the console is made to look like a
    // screen just long enough to open the printer.
    console.outputIsConsole = true;
    switchPrinterEcho(console);
    writeChar(console, 'p');
    EXPECT_GT(console.devices.printer.fd, 2);
    switchPrinterEcho(console);
    console.outputIsConsole = false;
    writeLine(console, texts, textOf("abc"));
    try {
        flushConsole(console);
        ADD_FAILURE() << "the write went somewhere";
    } catch (const OutputFailure& failure) {
        EXPECT_EQ(failure.error, EBADF);
    }
    // The failure has been reported by the flush, so finishing must not raise it again; an
    // exception here would fail the test.
    finishConsole(console);
}

// The text and its line end are nine bytes, so at two bytes a write it takes five successful
// writes after the three interrupted ones. Each must go on exactly where the last one stopped.
TEST(ConsoleOutput, InterruptedAndShortWritesStillDeliverEverything) {
    ConsoleFixture f({.outputIsConsole = false});
    f.fake.descriptor(f.output).mostPerWrite = 2;
    f.fake.failNext(FakeCall::write, EINTR, 3);
    writeLine(f.console, f.texts, textOf("abcdefg"));
    flushConsole(f.console);
    EXPECT_EQ(f.standardOutput(), "abcdefg\r\n");
    EXPECT_EQ(f.fake.interruptsSeen, 3);
}

// Of five rows, positions may use the first four, and columns run to 11, one past the end, because
// a filled row needs that value. Anything outside is moved to the nearest allowed place.
TEST(ConsoleOutput, TheOutputPositionStaysInTheScrollingArea) {
    ConsoleFixture f({.rows = 5, .columns = 10});
    const struct {
        OutputPosition asked;
        OutputPosition kept;
    } cases[] = {
        {{3, 4}, {3, 4}},   {{5, 1}, {4, 1}},   {{0, 0}, {1, 1}},
        {{2, 11}, {2, 11}}, {{2, 12}, {2, 11}},
    };
    for (const auto& c : cases) {
        setOutputPosition(f.console, c.asked);
        EXPECT_EQ(outputPosition(f.console), c.kept);
    }
    // The "a" fills the last cell of the scrolling area without moving anything. Only the "b"
    // wraps, which scrolls the "a" up to the third row.
    setOutputPosition(f.console, {4, 10});
    writeChar(f.console, 'a');
    writeChar(f.console, 'b');  // wraps at the bottom of the scrolling area: scrolls
    EXPECT_TRUE(gridMatches(screenGrid(f.console.devices.screen), {"", "", "         a", "b"}));
}

// A one-row terminal is treated as having at least two, so that one row scrolls and one stays
// still. The texts are wider than these screens, so they wrap and scroll repeatedly, and still the
// last row must stay empty.
TEST(ConsoleOutput, TinyTerminalsKeepARowToWriteOnAndOneThatNeverScrolls) {
    for (const auto& [rows, columns] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}}) {
        ConsoleFixture f({.rows = rows, .columns = columns});
        const Screen& screen = f.console.devices.screen;
        EXPECT_GE(screen.rows, 2);
        EXPECT_EQ(f.console.scrollingArea.bottom, screen.rows - 1);
        clearScreen(f.console);
        for (int i = 0; i < 5; ++i) writeLine(f.console, f.texts, textOf("abc"));
        EXPECT_EQ(screenGrid(screen).back(), "");
        flushConsole(f.console);
        finishConsole(f.console);
    }
}

}  // namespace
}  // namespace bitrate
