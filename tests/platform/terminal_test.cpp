/*
 * Checks which descriptor becomes the terminal, what size it gets, when a locale counts as UTF-8,
 * and how a screen's cells are scrolled and filled. The terminal tests run against a FakeSystem:
 * descriptors and failures are set up first, then the fake's calls go to openTerminal. Each row
 * that needs a fake or a filled screen builds a fresh one, so nothing carries over between rows.
 */
#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>

#include "platform/screen.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

TEST(Terminal, IsTheControllingTerminalElseStandardOutputsElseStandardInputs) {
    enum Handle { tty, output, input, none };
    const struct {
        bool ttyOpens;
        bool outputIsTerminal;
        bool inputIsTerminal;
        Handle found;
    } cases[] = {
        {true, true, true, tty},     {true, false, false, tty},   {false, true, true, output},
        {false, false, true, input}, {false, false, false, none},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        const int ttyFd = fake.addTerminal("/dev/tty");
        // ENXIO is what opening /dev/tty gives a process that has no controlling terminal.
        if (!c.ttyOpens) fake.files["/dev/tty"].openError = ENXIO;
        const int outputFd = c.outputIsTerminal ? fake.addTerminal("") : fake.addDescriptor();
        const int inputFd = c.inputIsTerminal ? fake.addTerminal("") : fake.addDescriptor();
        // Input goes first here, though the output descriptor was made first. The checks below
        // then use the standard numbers, 0 for input and 1 for output.
        fake.setStandardHandles(inputFd, outputFd);
        const SystemCalls sys = fake.calls();
        Terminal terminal = openTerminal(sys, true);
        switch (c.found) {
            case tty:
                EXPECT_TRUE(terminal.ownsFd);
                EXPECT_NE(terminal.fd, ttyFd);  // a descriptor of its own, on the same terminal
                EXPECT_TRUE(fake.descriptor(terminal.fd).terminal);
                break;
            case output: EXPECT_EQ(terminal.fd, 1); break;
            case input: EXPECT_EQ(terminal.fd, 0); break;
            case none: EXPECT_EQ(terminal.fd, -1); break;
        }
        // Copied before closing, so the checks below don't depend on what closeTerminal leaves in
        // the struct.
        const int fd = terminal.fd;
        closeTerminal(sys, terminal);
        // Closing twice must do no harm: an owned descriptor ends up closed, and a borrowed
        // standard output is still open.
        closeTerminal(sys, terminal);
        if (c.found == tty) {
            EXPECT_FALSE(fake.isOpen(fd));
        } else if (c.found == output) {
            EXPECT_TRUE(fake.isOpen(1));  // not ours to close
        }
    }
}

TEST(Terminal, TakesItsSizeAtStartAndAnUnknownSizeIsTheUsualScreen) {
    // One zero makes the whole size unknown, so 0 by 80 gives 25 by 80, while 1 by 1 is small but
    // known. Rows and columns are each capped at 1000 on their own: 5000 by 80 becomes 1000 by 80.
    const struct {
        unsigned short rows, columns;
        bool sizeFails;
        int wantRows, wantColumns;
    } cases[] = {
        {50, 132, false, 50, 132},
        {0, 0, false, 25, 80},
        {0, 80, false, 25, 80},
        {1, 1, false, 1, 1},
        {40, 100, true, 25, 80},
        // Misreported sizes: rows times columns would overflow an int (46341 squared).
        {46341, 46341, false, 1000, 1000},
        {5000, 80, false, 1000, 80},
        {25, 1001, false, 25, 1000},
        {1000, 1000, false, 1000, 1000},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        const int tty = fake.addTerminal("/dev/tty");
        fake.descriptor(tty).size = winsize{c.rows, c.columns, 0, 0};
        // The terminal still holds 40 by 100, so getting 25 by 80 shows that the failed call
        // decides.
        if (c.sizeFails) fake.failNext(FakeCall::getWindowSize, EINVAL);
        const Terminal terminal = openTerminal(fake.calls(), false);
        EXPECT_EQ(terminal.rows, c.wantRows) << c.rows << "x" << c.columns;
        EXPECT_EQ(terminal.columns, c.wantColumns) << c.rows << "x" << c.columns;
    }
    // With no terminal there is still a usable size to lay out a screen.
    FakeSystem fake;
    const Terminal none = openTerminal(fake.calls(), false);
    EXPECT_EQ(none.fd, -1);
    EXPECT_EQ(none.rows, 25);
    EXPECT_EQ(none.columns, 80);
}

TEST(Terminal, TheLocaleDecidesWhetherGlyphsAreUtf8) {
    // The first variable that is neither null nor empty decides, in the order LC_ALL, LC_CTYPE,
    // LANG: "C" in the first beats a UTF-8 LANG, but "" lets it through. Case, the hyphen and an @
    // suffix don't matter, yet a bare "UTF-8" with no locale before it doesn't count.
    const struct {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        bool utf8;
    } cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "C.utf8", true},
        {nullptr, nullptr, "de_DE.utf-8@euro", true},
        {"C", nullptr, "en_US.UTF-8", false},
        {"", "POSIX", "en_US.UTF-8", false},
        {"", "", "en_US.UTF-8", true},
        {nullptr, nullptr, "en_US.ISO-8859-1", false},
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "UTF-8", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(Screen, ScrollingMovesOnlyTheRowsNamedAndBlanksTheLast) {
    Screen screen = makeScreen(4, 3);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            cellAt(screen, row, column).code = static_cast<std::uint8_t>('a' + row);
    // Both row numbers are inclusive: row 0 is lost, rows 1 and 2 move up, row 2 takes the fill
    // cell, and row 3 stays "ddd".
    scrollUp(screen, 0, 2, Cell{'.', 0x1F});
    std::string rows;
    for (const Cell& cell : screen.cells) rows += static_cast<char>(cell.code);
    EXPECT_EQ(rows, "bbbccc...ddd");
    EXPECT_EQ(cellAt(screen, 2, 0).attribute, 0x1F);
    // One call counts as one scroll, however many rows it moves.
    EXPECT_EQ(screen.scrolls, 1u);

    // Sizes below the minimum are raised to two rows and one column.
    const Screen tiny = makeScreen(0, 0);
    EXPECT_EQ(tiny.rows, 2);
    EXPECT_EQ(tiny.columns, 1);
    EXPECT_EQ(tiny.cells.size(), 2u);
}

// A blanked screen is blank in every cell, whatever its size: the fill copies ever longer
// runs, and the last run of an odd size is shorter.
TEST(Screen, FillReachesEveryCellOfEverySize) {
    const Cell blank{0x00, 0x70};
    // Only the first element names std::pair, which fixes the type the bare braces convert to. 7
    // by 9 is 63 cells and 31 by 33 is 1023, each one short of a power of two.
    for (const auto& [rows, columns] :
         {std::pair{2, 1}, {3, 1}, {2, 3}, {7, 9}, {25, 80}, {31, 33}, {1000, 1000}}) {
        Screen screen = makeScreen(rows, columns);
        // A stray value in the very last cell catches a fill that stops early.
        cellAt(screen, rows - 1, columns - 1) = Cell{'x', 0x07};
        fillScreen(screen, blank);
        EXPECT_EQ(screen.cells.size(), static_cast<std::size_t>(rows) * columns);
        EXPECT_TRUE(std::all_of(screen.cells.begin(), screen.cells.end(),
                                [&](Cell cell) { return cell == blank; }))
            << rows << " x " << columns;
        EXPECT_EQ(screen.clears, 1u);
    }
}

}  // namespace
}  // namespace bitrate
