/*
 * Feeds the bytes a renderer writes for its screen model into a libvterm emulator and compares
 * what the emulator shows with the model. A test changes the model through the console calls,
 * flushes, and hands the new bytes to the emulator; in the random tests the renderer's own record
 * of the terminal is compared as well. The emulator keeps its state between flushes, so a faulty
 * incremental update stays visible to later checks. A resize has to reach both the fake descriptor
 * and the emulator. Other tests compare the bytes themselves, or count bytes and system calls.
 */
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>
#include <random>
#include <vterm.h>

#include "platform/code_page_437.h"
#include "support/console_fixture.h"
#include "support/screen_grid.h"

namespace bitrate {
namespace {

// A terminal emulator that the renderer's bytes are fed to, to see what a user would see.
class VirtualTerminal {
public:
    // UTF-8 is switched on before any byte arrives. The callbacks are registered before the hard
    // reset, so the cursor properties that the reset sets already come through them.
    VirtualTerminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // A lambda without captures converts to the C function pointer libvterm wants, so the
        // object comes back through the user pointer. Returning 1 tells libvterm that the property
        // was handled.
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            auto* self = static_cast<VirtualTerminal*>(user);
            if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = value->boolean != 0;
            if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = value->number;
            // Latched: leaving the alternate screen does not clear the flag, so one check at the
            // end of a test covers everything fed before it.
            if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self->alternateScreenUsed = true;
            return 1;
        };
        // libvterm keeps both pointers, to the table and to this object, so the table is a member
        // and the object must stay where it was built.
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    // vterm_free also releases the screen and the state obtained from the terminal; freeing
    // screen_ as well would be a double free.
    ~VirtualTerminal() { vterm_free(vt_); }
    // A copy would free the same terminal twice, and its callbacks would still report to the first
    // object. Declaring these also leaves the class without a move.
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    // The parser keeps its state between calls, so a chunk may end inside an escape sequence or a
    // UTF-8 character.
    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    // Changes the emulator alone. The size the console sees belongs to the fake descriptor and has
    // to be set separately.
    void resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

    char32_t glyphAt(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        // A cell that was never written or was erased holds 0. It is read as a space, so erasing a
        // cell and writing a blank over it count as the same result.
        return cell.chars[0] == 0 ? U' ' : cell.chars[0];
    }
    // Each row as UTF-8 without its trailing blanks, `cursorMark` at the cursor.
    std::vector<std::string> grid() const {
        int rows = 0;
        int columns = 0;
        vterm_get_size(vt_, &rows, &columns);
        std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                char bytes[4];
                // The encoded bytes have no terminating zero, so the count must go with them when
                // the string for the cell is built.
                const int count = encodeUtf8(glyphAt(row, column), bytes);
                cells[static_cast<std::size_t>(row)].emplace_back(bytes,
                                                                  static_cast<std::size_t>(count));
            }
        }
        return gridRows(cells, ScreenPosition{cursor().row, cursor().col});
    }
    // Asks the emulator's state directly, so the position is known while the cursor is hidden too.
    VTermPos cursor() const {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
        return position;
    }

    // These starting values are in place before the constructor's body runs; the reset there may
    // already overwrite them through the callback.
    bool cursorVisible = true;
    int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool alternateScreenUsed = false;

private:
    VTerm* vt_;
    VTermScreen* screen_ = nullptr;
    // Zeroed, so that callbacks other than settermprop are null and libvterm skips them.
    VTermScreenCallbacks callbacks_{};
};

// Gives the character a model code must appear as. Codes 00 and FF are blank on either kind of
// terminal. Code 01 is U+263A with UTF-8 and '?' without, where only 20 to 7E stand for
// themselves; 7F is therefore '?' too.
char32_t expectedGlyph(std::uint8_t code, bool utf8) {
    if (code == 0x00 || code == 0xFF) return U' ';
    if (utf8) return unicodeOfCode(code);
    return code >= 0x20 && code <= 0x7E ? code : U'?';
}

// The terminal shows the model: every cell that fits, and the cursor where the model has it.
void expectShows(const VirtualTerminal& vt, const ConsoleFixture& f, bool skipLastCell,
                 const std::string& context) {
    const Screen& screen = f.console.devices.screen;
    const Terminal& terminal = f.console.devices.terminal;
    // Only the area that model and terminal share is compared, from the top left corner of both.
    // For a part shown from elsewhere in the model, expectShowsAPartAroundTheCursor is the check
    // to use.
    const int rows = std::min(screen.rows, terminal.rows);
    const int columns = std::min(screen.columns, terminal.columns);
    int wrong = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // The cell meant is the last one of the terminal, not of the shared area: with a
            // terminal larger than the model the loops never reach it.
            if (skipLastCell && row == terminal.rows - 1 && column == terminal.columns - 1)
                continue;
            const char32_t want = expectedGlyph(cellAt(screen, row, column).code, terminal.utf8);
            // The counter moves only on a mismatch, because && evaluates it last. The first five
            // wrong cells of a call are reported and the rest are passed over quietly.
            if (vt.glyphAt(row, column) != want && wrong++ < 5) {
                ADD_FAILURE() << context << ": row " << row << " column " << column << " shows U+"
                              << std::hex << static_cast<std::uint32_t>(vt.glyphAt(row, column))
                              << ", model U+" << static_cast<std::uint32_t>(want);
            }
        }
    }
    // While the model's cursor is hidden its position is not compared, and invisibility is
    // demanded only of an entry that has a sequence for it.
    if (screen.cursorShape != CursorShape::hidden) {
        EXPECT_TRUE(vt.cursorVisible) << context;
        // Positions count from 0 and are held to the terminal's edge: a model column of 80 on 80
        // columns is expected at 79.
        EXPECT_EQ(vt.cursor().row, std::min(screen.cursorRow, terminal.rows - 1)) << context;
        EXPECT_EQ(vt.cursor().col, std::min(screen.cursorColumn, terminal.columns - 1)) << context;
    } else if (!f.console.devices.renderer.capabilities.cursorInvisible.empty()) {
        EXPECT_FALSE(vt.cursorVisible) << context;
    }
}

// What the renderer takes the terminal to show is what it shows: every later update is
// composed from that belief, so a wrong one shows only by chance, much later.
void expectKnowsWhatItShows(const VirtualTerminal& vt, const ConsoleFixture& f, bool skipLastCell,
                            const std::string& context) {
    const TerminalRenderer& renderer = f.console.devices.renderer;
    const Terminal& terminal = f.console.devices.terminal;
    // With nothing known about the terminal there is no belief to compare.
    if (!renderer.shownKnown) return;
    const int rows = std::min(renderer.shown.rows, terminal.rows);
    const int columns = std::min(renderer.shown.columns, terminal.columns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (skipLastCell && row == terminal.rows - 1 && column == terminal.columns - 1)
                continue;
            const Cell cell = cellAt(renderer.shown, row, column);
            // This attribute marks a cell of the record whose content the renderer makes no claim
            // about, so whatever the terminal shows there is acceptable.
            if (cell.attribute == 0x70) continue;  // not known
            const char32_t believed = expectedGlyph(cell.code, terminal.utf8);
            if (vt.glyphAt(row, column) != believed) {
                ADD_FAILURE() << context << ": row " << row << " column " << column
                              << " taken to show U+" << std::hex
                              << static_cast<std::uint32_t>(believed) << ", shows U+"
                              << static_cast<std::uint32_t>(vt.glyphAt(row, column));
                // One wrong belief is enough to fail, and the cells after it are likely to follow
                // from the same cause.
                return;
            }
        }
    }
}

// Bytes the terminal received since the last call.
struct TerminalOutput {
    // Held by reference, so the fixture must outlive this object.
    ConsoleFixture& f;
    // Offset into the descriptor's whole output. Starting at 0, the first call to next() also
    // returns what was written before this object was made.
    std::size_t seen = 0;
    std::string next() {
        const std::string& all = f.fake.descriptor(f.terminal).output;
        // Relies on the recorded output only growing: were it ever shorter than `seen`, substr
        // would throw.
        std::string fresh = all.substr(seen);
        seen = all.size();
        return fresh;
    }
};

// Makes one random change to the model and sends nothing; the caller flushes. The thirteen
// outcomes are equally likely, and three of them write a single character. Every choice comes from
// the caller's generator, so one seed repeats a run on the same standard library; the values a
// distribution yields may differ between libraries.
void randomStep(ConsoleState& console, TextStore& texts, std::mt19937& random) {
    const int rows = console.devices.screen.rows;
    const int columns = console.devices.screen.columns;
    const auto pick = [&](int low, int high) {
        // Both ends are included, so the ranges below must not be empty: low may equal high, but
        // not pass it.
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    switch (pick(0, 12)) {
        case 0:
        case 1:
        // The full range of codes, control codes among them, since the model holds them as glyphs.
        case 2: writeChar(console, static_cast<std::uint8_t>(pick(0, 255))); break;
        case 3: writeLineEnd(console); break;
        case 4: {
            // One letter repeated, from no characters at all up to five more than a row holds, so
            // empty lines and wrapped ones both occur.
            const std::string text(static_cast<std::size_t>(pick(0, columns + 5)),
                                   static_cast<char>(pick('A', 'z')));
            writeLine(console, texts, textOf(text));
            break;
        }
        case 5:
            // One time in eleven, which makes a clear about one step in 143. More frequent clears
            // would keep the screen too empty for scrolling and moved text to be tested.
            if (pick(0, 10) == 0) clearScreen(console);
            break;
        // The column may be one past the last, the place output reaches after filling a row.
        case 6: setOutputPosition(console, {pick(1, rows), pick(1, columns + 1)}); break;
        case 7: writeScreenChar(console, static_cast<std::uint8_t>(pick(0x20, 0x7E))); break;
        case 8:
            // Starts at a random column of the last row, so the text may run past the right edge,
            // and the blanks may erase only some of what an earlier step put there.
            putScreenText(console, rows, pick(1, columns), pick(0, 1) ? "1       2" : "       ");
            break;
        case 9: setCursorShape(console, static_cast<CursorShape>(pick(0, 2))); break;
        case 10: {
            // Several lines at the bottom: the terminal's text has to move up as well.
            setOutputPosition(console, {rows - 1, 1});
            // Starting on the row above the last, even one line end reaches the bottom row, and
            // further ones scroll the model, by up to nearly its whole height.
            for (int i = pick(1, rows); i > 0; --i) writeLine(console, texts, textOf("scrolled"));
            break;
        }
        case 11: {
            // A deletion or an insertion in the middle of a row: the rest of it moves sideways.
            const int row = pick(0, rows - 1);
            const int at = pick(0, columns - 1);
            const auto count = static_cast<std::size_t>(pick(1, 3));
            std::string rest;
            // Takes the cells from `at` to the end of the row as raw codes, so control codes
            // written earlier move along with the text.
            for (int x = at; x < columns; ++x)
                rest += static_cast<char>(cellAt(console.devices.screen, row, x).code);
            // With "abcdef" and a count of 2, the deletion gives "cdef  " and an insertion of x
            // gives "xxabcdef". The min matters near the right edge: with one cell left and a
            // count of 3, substr(3) would throw.
            if (pick(0, 1) == 0)
                rest = rest.substr(std::min(count, rest.size())) + std::string(count, ' ');
            else
                rest = std::string(count, static_cast<char>(pick('A', 'z'))) + rest;
            putScreenText(console, row + 1, at + 1,
                          rest);  // what passes the last column is left out
            break;
        }
        // The column is held at 1, so at the start of a row the step blanks the first cell instead
        // of leaving the row.
        default:
            // The line editor's step back over a typed character.
            setOutputPosition(console, {outputPosition(console).row,
                                        std::max(1, outputPosition(console).column - 1)});
            writeScreenChar(console, ' ');
            break;
    }
}

TEST(TerminalRenderer, ShowsTheModelAfterEveryFlushOfRandomOutput) {
    const struct {
        const char* term;
        int rows;
        int columns;
        bool utf8;
        // False unless an entry names it, which only the last one does.
        bool withoutClear = false;
    } cases[] = {
        {"xterm-256color", 25, 80, true},
        {"xterm-256color", 6, 20, true},
        {"no-such-terminal", 25, 80, true},
        {"vt100", 4, 9, false},
        {"ansi", 5, 12, true},
        {"linux", 3, 1, true},
        {"xterm-256color", 3, 1, false},
        {"xterm-256color", 5, 10, true, true},
    };
    for (const auto& c : cases) {
        ConsoleFixture f({.rows = c.rows, .columns = c.columns, .term = c.term, .utf8 = c.utf8});
        // Emptied before the first flush, so that the first frame too has to blank the terminal
        // without a clear sequence.
        if (c.withoutClear) f.console.devices.renderer.capabilities.clearScreen.clear();
        VirtualTerminal vt(c.rows, c.columns);
        // Text already on the terminal, unknown to the renderer: a first frame that took the
        // terminal for blank would leave letters of it showing.
        vt.feed("left over from before the run");
        TerminalOutput output{f};
        // Without deferred wrap the renderer leaves the last cell alone, or it would scroll.
        const bool skipLastCell = f.console.devices.renderer.capabilities.autoMargins &&
                                  !f.console.devices.renderer.capabilities.wrapIsDeferred;
        // A fixed seed keeps a failure repeatable, and the context printed with it names the flush
        // at which it appeared.
        std::mt19937 random(20261222);
        clearScreen(f.console);
        for (int flush = 0; flush < 150; ++flush) {
            // From no steps to twelve between flushes: none tests a flush with nothing to do, many
            // test changes that overwrite one another before they are drawn.
            for (int step = std::uniform_int_distribution<int>(0, 12)(random); step > 0; --step)
                randomStep(f.console, f.texts, random);
            flushConsole(f.console);
            vt.feed(output.next());
            const std::string context = std::string(c.term) + " " + std::to_string(c.columns) +
                                        "x" + std::to_string(c.rows) + " flush " +
                                        std::to_string(flush);
            expectShows(vt, f, skipLastCell, context);
            expectKnowsWhatItShows(vt, f, skipLastCell, context);
            // Later flushes build on the state that just proved wrong, so they would only repeat
            // the failure in other forms.
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_FALSE(vt.alternateScreenUsed);
    }
}

// A line being edited, as the line editor shows it: from (row, column) on, wrapping at the
// last column, its old length blanked, and the cursor at `cursor`. Rows and columns from 1.
struct EditedLine {
    int row;
    int column;
    // The text as last shown, without padding. Its length tells the next call how many old cells
    // may need blanking.
    std::string text;

    void show(ConsoleState& console, const std::string& next, int cursor) {
        const int columns = console.devices.screen.columns;
        std::string cells = next;
        // Going from "1234" to "123" writes "123 ", so the fourth cell is blanked. A longer new
        // text needs no padding.
        if (cells.size() < text.size()) cells.resize(text.size(), ' ');
        const auto place = [&](int index) {
            // Counts from the start of the first row. On 80 columns with the line at column 31,
            // index 49 is column 80 of that row and index 50 gives offset 80, which is column 1 of
            // the next.
            const int offset = column - 1 + index;
            return OutputPosition{row + offset / columns, offset % columns + 1};
        };
        for (int i = 0; i < static_cast<int>(cells.size());) {
            const OutputPosition at = place(i);
            // Each piece ends at the row's last column, because putScreenText leaves out what
            // passes it. A piece has at least one character, so the loop comes to an end.
            const int piece = std::min(columns - at.column + 1, static_cast<int>(cells.size()) - i);
            putScreenText(
                console, at.row, at.column,
                cells.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(piece)));
            i += piece;
        }
        // Set after the text is written, so that the cursor ends where the editor wants it. An
        // index equal to the text's length is valid and means the cell just after it.
        setOutputPosition(console, place(cursor));
        // Stores the new text and not the padded cells; otherwise a line that was once long would
        // be blanked to its old length for ever.
        text = next;
    }
};

// Lines edited at random, long enough to wrap on the narrow terminals: every motion,
// erasure and sideways move of the text that the renderer picks must leave the model shown.
TEST(TerminalRenderer, ShowsTheModelAfterEveryFlushOfRandomEditing) {
    const struct {
        const char* term;
        int rows;
        int columns;
    } cases[] = {
        {"xterm-256color", 25, 80}, {"linux", 8, 20}, {"vt100", 6, 13},
        {"ansi", 25, 80},           {"screen", 5, 7},
    };
    for (const auto& c : cases) {
        ConsoleFixture f({.rows = c.rows, .columns = c.columns, .term = c.term});
        VirtualTerminal vt(c.rows, c.columns);
        TerminalOutput output{f};
        std::mt19937 random(20270103);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        clearScreen(f.console);
        writeText(f.console, textOf("Hours: "));
        setCursorShape(f.console, CursorShape::underline);
        // The line starts at a random column of the first row and may overwrite part of the
        // prompt; the model is the reference, so that does no harm.
        EditedLine line{1, pick(1, c.columns), ""};
        // Keeps text and cursor above the last two rows. On 8 rows of 20 with the line at column 5
        // it is 115: the cursor after the text has offset 4 + 115 = 119, the last column of row 6.
        const int longest = (c.rows - 2) * c.columns - line.column;
        int cursor = 0;
        for (int flush = 0; flush < 400; ++flush) {
            std::string text = line.text;
            for (int step = pick(1, 3); step > 0; --step) {
                // Never past the end of the text, because the cursor is clamped after each step;
                // erase and insert would throw otherwise.
                const auto at = static_cast<std::size_t>(cursor);
                const auto count = static_cast<std::size_t>(pick(1, 4));
                switch (pick(0, 6)) {
                    case 0:  // typed or pasted, overwriting or inserted
                        // With "1234", the cursor at 1 and two letters x, erasing first gives
                        // "1xx4" and inserting alone gives "1xx234". Near the end erase takes what
                        // is left, so overwriting can also lengthen the line.
                        if (pick(0, 1) == 0) text.erase(at, count);
                        text.insert(at, count, static_cast<char>(pick('a', 'z')));
                        cursor += static_cast<int>(count);
                        break;
                    case 1: text.erase(at, count); break;  // Del
                    case 2:                                // Backspace
                        // At the start of the line there is nothing to the left, and `at - 1`
                        // would wrap round to a huge index.
                        if (cursor == 0) break;
                        text.erase(at - 1, 1);
                        --cursor;
                        break;
                    case 3: text.erase(at); break;  // to the end of the line
                    // The text's size is included, which puts the cursor after the last character.
                    case 4: cursor = pick(0, static_cast<int>(text.size())); break;
                    case 5: cursor = std::max(0, cursor - pick(1, 3)); break;
                    default:
                        // One time in six of this case. Otherwise the step does nothing, so a
                        // flush may find the line unchanged.
                        if (pick(0, 5) == 0) {  // Esc
                            text.clear();
                            cursor = 0;
                        }
                        break;
                }
                // The order matters: the text is cut first and the cursor is then held to the
                // shortened text.
                if (static_cast<int>(text.size()) > longest) text.resize(longest);
                cursor = std::min(cursor, static_cast<int>(text.size()));
            }
            line.show(f.console, text, cursor);
            flushConsole(f.console);
            vt.feed(output.next());
            const std::string context = std::string(c.term) + " flush " + std::to_string(flush);
            // The last cell can be compared for each of these entries, because the line never
            // reaches the bottom rows.
            expectShows(vt, f, false, context);
            expectKnowsWhatItShows(vt, f, false, context);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// What a terminal smaller than the model shows: a part of the model, the cursor in it, and
// the function-key line, where the model's last row shows it, on the terminal's last row.
// The part's place is read off the cursor, so that any place the renderer picks is checked.
void expectShowsAPartAroundTheCursor(const VirtualTerminal& vt, const ConsoleFixture& f,
                                     bool skipLastCell, const std::string& context) {
    const Screen& screen = f.console.devices.screen;
    const Terminal& terminal = f.console.devices.terminal;
    const int rows = std::min(screen.rows, terminal.rows);
    const int columns = std::min(screen.columns, terminal.columns);
    bool keyLine = false;
    // One code other than a space anywhere in the model's last row counts as a function-key line.
    for (int column = 0; column < screen.columns; ++column)
        keyLine = keyLine || cellAt(screen, screen.rows - 1, column).code != ' ';
    // The line gets a row of its own only when the terminal has fewer rows than the model and at
    // least two of them; with one row, that row goes to the cursor.
    keyLine = keyLine && terminal.rows < screen.rows && terminal.rows >= 2;
    // Both positions count from 0: a model row of 12 shown on the terminal's row 9 means the part
    // begins at model row 3. This needs a cursor that is shown, so callers choose a visible shape
    // before they flush.
    const int top = screen.cursorRow - vt.cursor().row;
    const int left = screen.cursorColumn - vt.cursor().col;
    const int partRows = rows - (keyLine ? 1 : 0);
    // A failed ASSERT leaves only this function. The caller has to look at HasFailure to stop its
    // loop.
    ASSERT_GE(top, 0) << context;
    ASSERT_GE(left, 0) << context;
    // On a shorter terminal the moving part may not take in the model's last row. With 25 model
    // rows and 10 on the terminal, the part begins at row 14 at the furthest, or at row 15 when
    // the key line takes one of the ten.
    ASSERT_LE(top + partRows, terminal.rows < screen.rows ? screen.rows - 1 : screen.rows)
        << context;
    ASSERT_LE(left + columns, screen.columns) << context;
    for (int row = 0; row < rows; ++row) {
        // The terminal's bottom row is compared with the model's last row when the key line is on,
        // and the other rows follow on from `top`. The column offset is the same for both.
        const int modelRow = keyLine && row == rows - 1 ? screen.rows - 1 : top + row;
        for (int column = 0; column < columns; ++column) {
            if (skipLastCell && row == terminal.rows - 1 && column == terminal.columns - 1)
                continue;
            const char32_t want =
                expectedGlyph(cellAt(screen, modelRow, left + column).code, terminal.utf8);
            if (vt.glyphAt(row, column) != want) {
                ADD_FAILURE() << context << ": row " << row << " column " << column << " shows U+"
                              << std::hex << static_cast<std::uint32_t>(vt.glyphAt(row, column))
                              << ", the model's row " << std::dec << modelRow << " U+" << std::hex
                              << static_cast<std::uint32_t>(want);
                return;
            }
        }
    }
}

// Output, editing and resizes at random, the cursor shown at each flush as the line editor
// shows it while it waits: whatever the size, the terminal shows a part of the model that
// holds the cursor, and the renderer knows what it shows.
TEST(TerminalRenderer, ATerminalSmallerThanTheModelShowsAPartOfItAroundTheCursor) {
    const char* terms[] = {"xterm-256color", "linux", "vt100", "ansi"};
    // Rows first, then columns: smaller in one direction or both, down to a single cell, and also
    // the model's own size and a larger one.
    const std::pair<int, int> sizes[] = {{10, 80}, {25, 30}, {10, 30}, {1, 1},   {2, 5},
                                         {3, 79},  {24, 80}, {25, 80}, {30, 100}};
    for (const char* term : terms) {
        ConsoleFixture f({.term = term});
        VirtualTerminal vt(25, 80);
        TerminalOutput output{f};
        const TerminalCapabilities& caps = f.console.devices.renderer.capabilities;
        const bool skipLastCell = caps.autoMargins && !caps.wrapIsDeferred;
        std::mt19937 random(20270105);
        const auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        clearScreen(f.console);
        for (int flush = 0; flush < 600; ++flush) {
            if (pick(0, 15) == 0) {
                const auto [rows, columns] = sizes[pick(0, static_cast<int>(std::size(sizes)) - 1)];
                // The new size is put in place before redrawConsole runs, and the emulator is
                // resized before it receives any byte composed for that size.
                f.fake.descriptor(f.terminal).size = winsize{
                    static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
                vt.resize(rows, columns);
                redrawConsole(f.console);
            }
            for (int step = pick(0, 6); step > 0; --step) randomStep(f.console, f.texts, random);
            // About one flush in 21. Eighty blanks remove the line across the whole row, including
            // what randomStep may have written there.
            if (pick(0, 20) == 0) {  // the function-key line switched
                putScreenText(
                    f.console, 25, 1,
                    pick(0, 1) ? "1       2       3       4       5" : std::string(80, ' '));
            }
            // The cursor is shown at each flush because the check derives the visible part from
            // its place.
            setCursorShape(f.console, pick(0, 1) ? CursorShape::underline : CursorShape::block);
            flushConsole(f.console);
            vt.feed(output.next());
            const std::string context =
                std::string(term) + " " + std::to_string(f.console.devices.terminal.columns) + "x" +
                std::to_string(f.console.devices.terminal.rows) + " flush " + std::to_string(flush);
            expectShowsAPartAroundTheCursor(vt, f, skipLastCell, context);
            expectKnowsWhatItShows(vt, f, skipLastCell, context);
            if (::testing::Test::HasFailure()) return;
        }
        // Resizing the terminal must leave the model at its own size, or text outside the view
        // would be lost.
        EXPECT_EQ(f.console.devices.screen.rows, 25);
        EXPECT_EQ(f.console.devices.screen.columns, 80);
    }
}

// The dialogue as the program writes it, on a terminal of 80 x 25 that a test may resize at
// any moment, with what the terminal shows as a grid of text, the cursor marked.
struct DialogueOnATerminal {
    // Declared before `output`, which keeps a reference to it.
    ConsoleFixture f{};
    VirtualTerminal vt{25, 80};
    TerminalOutput output{f};

    DialogueOnATerminal() { clearScreen(f.console); }
    // The order is the point: first the size the console sees, then the emulator's size, and the
    // redraw's bytes last, since they are composed for the new size.
    void resize(int rows, int columns) {
        f.fake.descriptor(f.terminal).size =
            winsize{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
        vt.resize(rows, columns);
        redrawConsole(f.console);
        vt.feed(output.next());
    }
    void flush() {
        flushConsole(f.console);
        vt.feed(output.next());
    }
    void line(const char* text) { writeLine(f.console, f.texts, textOf(text)); }
    // A prompt waiting for its answer, the cursor shown.
    void prompt(const char* text) {
        // The text and the visible cursor go out in one flush, so the emulator is up to date when
        // this returns.
        writeText(f.console, textOf(text));
        setCursorShape(f.console, CursorShape::underline);
        flush();
    }
    // Keys typed, each drawn before the next is read, as the line editor does.
    void type(std::string_view keys) {
        // The cursor is hidden and shown again before the flush, so each flush starts and ends
        // with a visible cursor and the renderer sees just the finished change.
        for (const char key : keys) {
            setCursorShape(f.console, CursorShape::hidden);
            writeScreenChar(f.console, static_cast<std::uint8_t>(key));
            setCursorShape(f.console, CursorShape::underline);
            flush();
        }
    }
    // Does not flush. The hidden cursor and the line end are drawn by the next prompt or flush.
    void enter() {
        setCursorShape(f.console, CursorShape::hidden);
        writeLineEnd(f.console);
    }
    void answer(const char* text, const char* keys) {
        prompt(text);
        type(keys);
        enter();
    }
    // Up to the prompt for the size, and from there to the result shown in the pause.
    void upToTheSize() {
        // Leaves the cursor waiting on the thirteenth row, in column 30 counted from 0. Tests that
        // expect certain rows or columns in view depend on exactly these lines.
        for (const char* row :
             {"DIVX bitrate calculator", "by the bitrate developers", "", "Video"})
            line(row);
        answer("Hours: ", "1");
        answer("Minutes: ", "30");
        answer("Seconds: ", "0");
        line("");
        line("Audio");
        answer("Bitrate (kilobits/sec): ", "128");
        line("");
        line("Output");
        prompt("Desired filesize (megabytes): ");
    }
    // A test that has typed part of the answer passes the remaining keys, as "0" after "70". The
    // result line is fixed text; nothing is calculated here. The cursor stays hidden, as enter()
    // left it.
    void toThePause(std::string_view rest = "700") {
        type(rest);
        enter();
        line("");
        line("DIVX video bitrate should be: 933kbps");
        flush();
    }
    // Has no flush before it, so what finishConsole writes is all that the emulator receives here.
    void finish() {
        finishConsole(f.console);
        vt.feed(output.next());
    }
    std::vector<std::string> shown() const { return vt.grid(); }
};

// The sixteen rows of the finished dialogue on a terminal of full size. The last entry is the
// cursor alone, at the start of the row below the result.
const std::vector<std::string> wholeDialogue = {"DIVX bitrate calculator",
                                                "by the bitrate developers",
                                                "",
                                                "Video",
                                                "Hours: 1",
                                                "Minutes: 30",
                                                "Seconds: 0",
                                                "",
                                                "Audio",
                                                "Bitrate (kilobits/sec): 128",
                                                "",
                                                "Output",
                                                "Desired filesize (megabytes): 700",
                                                "",
                                                "DIVX video bitrate should be: 933kbps",
                                                "‸"};

TEST(TerminalRenderer, FewerRowsShowTheRowsThatEndAtTheCursorsRow) {
    DialogueOnATerminal d;
    for (const char* row : {"DIVX bitrate calculator", "by the bitrate developers", "", "Video"})
        d.line(row);
    d.prompt("Hours: ");
    d.resize(10, 80);
    EXPECT_TRUE(gridMatches(d.shown(), {"DIVX bitrate calculator", "by the bitrate developers", "",
                                        "Video", "Hours: ‸"}));
    d.type("1");
    d.enter();
    d.answer("Minutes: ", "30");
    d.answer("Seconds: ", "0");
    d.line("");
    d.line("Audio");
    d.prompt("Bitrate (kilobits/sec): ");
    // The prompt is on the tenth row, so all ten rows still fit and the view has not moved.
    EXPECT_TRUE(gridMatches(
        d.shown(), {"DIVX bitrate calculator", "by the bitrate developers", "", "Video", "Hours: 1",
                    "Minutes: 30", "Seconds: 0", "", "Audio", "Bitrate (kilobits/sec): ‸"}));
    d.type("128");
    d.enter();
    d.line("");
    d.line("Output");
    d.prompt("Desired filesize (megabytes): ");
    d.type("70");
    // The cursor is now on the model's thirteenth row, so rows 4 to 13 are in view and the first
    // three have gone.
    EXPECT_TRUE(gridMatches(d.shown(), {"Video", "Hours: 1", "Minutes: 30", "Seconds: 0", "",
                                        "Audio", "Bitrate (kilobits/sec): 128", "", "Output",
                                        "Desired filesize (megabytes): 70‸"}));
    // The cursor ends on row 16, which brings rows 7 to 16 into view.
    d.toThePause("0");
    const std::vector<std::string> pause = {"Seconds: 0",
                                            "",
                                            "Audio",
                                            "Bitrate (kilobits/sec): 128",
                                            "",
                                            "Output",
                                            "Desired filesize (megabytes): 700",
                                            "",
                                            "DIVX video bitrate should be: 933kbps",
                                            "‸"};
    EXPECT_TRUE(gridMatches(d.shown(), pause));
    // The grid marks the cursor's place whether or not it is shown, so its visibility needs a
    // check of its own.
    EXPECT_FALSE(d.vt.cursorVisible);
    // The shell's prompt comes on the line below the result.
    d.finish();
    EXPECT_TRUE(gridMatches(d.shown(), pause));
    EXPECT_TRUE(d.vt.cursorVisible);
}

// The view moves by half the terminal's width when the cursor would leave it, and stops at
// the model's last column.
TEST(TerminalRenderer, FewerColumnsShowTheColumnsAroundTheCursorMovingByHalfTheWidth) {
    DialogueOnATerminal d;
    d.upToTheSize();
    d.resize(25, 30);
    // The cursor is in column 30 counted from 0, just outside a view of columns 0 to 29. Half of
    // 30 is 15, so each row is shown from its sixteenth character on.
    EXPECT_TRUE(gridMatches(d.shown(), {"lculator", "developers", "", "", "", "", "", "", "",
                                        "ts/sec): 128", "", "", "e (megabytes): ‸"}));
    // A long answer, typed and then gone through with the cursor keys.
    EditedLine answer{13, 31, ""};
    const std::string digits = "12345678901234567890123456789012345678901234567890";
    // Worked through in order, each step starting from the view the last one left. At 45 the view
    // 15 to 44 moves on to 30. At 75 a move from 45 would give 60, but 80 - 30 = 50 is the limit.
    // Going back, 49 moves 50 to 35, and at 4 the view at 5 stops at 0.
    const struct {
        int cursor;  // the model's column
        int left;    // the first column shown
    } steps[] = {
        {30, 15}, {44, 15}, {45, 30}, {59, 30}, {60, 45}, {74, 45}, {75, 50}, {79, 50},
        {50, 50}, {49, 35}, {35, 35}, {34, 20}, {5, 5},   {4, 0},   {29, 0},  {30, 15},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("the cursor in column " + std::to_string(step.cursor));
        // 49 digits fill columns 30 to 78, which leaves column 79 free for the cursor after the
        // last digit.
        answer.show(d.f.console, digits.substr(0, 49), std::max(step.cursor - 30, 0));
        // Columns before 30 belong to the prompt, where the edited line cannot put the cursor, so
        // it is placed directly.
        if (step.cursor < 30) setOutputPosition(d.f.console, {13, step.cursor + 1});
        d.flush();
        std::string row;
        for (int column = step.left; column < step.left + 30; ++column)
            row += static_cast<char>(cellAt(d.f.console.devices.screen, 12, column).code);
        // The expected row is cut from the model and marked as the grid marks it. The mark goes in
        // before the trailing blanks are cut, so a cursor standing after the text keeps the blanks
        // in front of it.
        row.insert(static_cast<std::size_t>(step.cursor - step.left), cursorMark);
        EXPECT_EQ(d.shown()[12], row.substr(0, row.find_last_not_of(' ') + 1));
    }
}

// While the cursor is hidden (the pause) and at the end, the columns follow the last text
// written, so that the result stays in view; the shell's prompt comes at the start of the
// line below it.
TEST(TerminalRenderer, FewerColumnsKeepTheResultInViewDuringThePauseAndAfterTheEnd) {
    // Resizing before the result is written and resizing after it must lead to the same picture.
    for (const bool resizedInThePause : {false, true}) {
        SCOPED_TRACE(resizedInThePause ? "resized in the pause" : "resized at the last prompt");
        DialogueOnATerminal d;
        d.upToTheSize();
        if (!resizedInThePause) d.resize(10, 30);
        d.toThePause();
        if (resizedInThePause) d.resize(10, 30);
        // The columns in view start at 15, so shorter rows look empty. The cursor's own column 0
        // is out of view, and it is expected at the left edge of the last row.
        const std::vector<std::string> pause = {
            "", "", "", "ts/sec): 128", "", "", "e (megabytes): 700", "", "ate should be: 933kbps",
            "‸"};
        EXPECT_TRUE(gridMatches(d.shown(), pause));
        d.finish();
        EXPECT_TRUE(gridMatches(d.shown(), pause));
        EXPECT_TRUE(d.vt.cursorVisible);
    }
}

TEST(TerminalRenderer, TheFunctionKeyLineStaysOnTheTerminalsLastRow) {
    DialogueOnATerminal d;
    d.upToTheSize();
    const std::string keys =
        "1       2       3       4       5       6       7       8       9       10";
    putScreenText(d.f.console, 25, 1, keys);
    d.resize(10, 80);
    // Nine rows are left for the dialogue, rows 5 to 13, with the key line below them.
    EXPECT_TRUE(gridMatches(d.shown(), {"Hours: 1", "Minutes: 30", "Seconds: 0", "", "Audio",
                                        "Bitrate (kilobits/sec): 128", "", "Output",
                                        "Desired filesize (megabytes): ‸", keys}));
    // Switched off, its row shows the dialogue again.
    putScreenText(d.f.console, 25, 1, std::string(80, ' '));
    d.flush();
    // With the tenth row free again, the view takes in one more row at the top, "Video".
    EXPECT_TRUE(gridMatches(d.shown(), {"Video", "Hours: 1", "Minutes: 30", "Seconds: 0", "",
                                        "Audio", "Bitrate (kilobits/sec): 128", "", "Output",
                                        "Desired filesize (megabytes): ‸"}));
    putScreenText(d.f.console, 25, 1, keys);
    d.resize(10, 30);
    // The key line is cut by the same columns as the dialogue. Its labels stand 8 apart, so from
    // column 15 on the first is the 3 in column 16 and the last the 6 in column 40.
    EXPECT_TRUE(gridMatches(d.shown(), {"", "", "", "", "", "ts/sec): 128", "", "",
                                        "e (megabytes): ‸", " 3       4       5       6"}));
    d.toThePause();
    EXPECT_TRUE(
        gridMatches(d.shown(), {"", "", "ts/sec): 128", "", "", "e (megabytes): 700", "",
                                "ate should be: 933kbps", "‸", " 3       4       5       6"}));
}

// Grown again, the terminal shows the whole screen as a terminal of its size would, by the
// bytes of a first frame.
TEST(TerminalRenderer, GrownAgainTheTerminalShowsTheWholeScreen) {
    for (const auto& [rows, columns] : {std::pair{10, 80}, std::pair{25, 30}, std::pair{5, 9}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        DialogueOnATerminal d;
        d.upToTheSize();
        d.resize(rows, columns);
        d.toThePause();
        // A renderer that has drawn nothing composes the frame a new terminal would get. The model
        // does not change between here and the resize, so its buffer is the expected output.
        TerminalRenderer fresh = makeRenderer(d.f.console.devices.renderer.capabilities);
        composeUpdate(fresh, d.f.console.devices.screen, Terminal{});
        d.resize(25, 80);
        EXPECT_TRUE(gridMatches(d.shown(), wholeDialogue));
        // The descriptor's output holds everything since the start, so only its last bytes, as
        // many as the frame has, are compared.
        EXPECT_EQ(d.f.fake.descriptor(d.f.terminal)
                      .output.substr(d.f.fake.descriptor(d.f.terminal).output.size() -
                                     fresh.buffer.size()),
                  fresh.buffer);
        d.finish();
        EXPECT_TRUE(gridMatches(d.shown(), wholeDialogue));
    }
}

// A shrunk terminal follows the model's scrolling by scrolling its own text, not by drawing
// every row again.
TEST(TerminalRenderer, FewerRowsFollowTheModelsScrollingByScrollingTheirText) {
    DialogueOnATerminal d;
    d.resize(10, 80);
    for (int i = 1; i <= 30; ++i) d.line(("row " + std::to_string(i)).c_str());
    d.prompt("Hours: ");
    // Written behind the waiting prompt, so the row becomes "Hours: one more". The view has
    // already scrolled once by the time the counting starts.
    d.line("one more");
    d.prompt("Hours: ");
    const std::size_t before = d.f.fake.descriptor(d.f.terminal).output.size();
    d.line("and another");
    d.prompt("Hours: ");
    const std::size_t sent = d.f.fake.descriptor(d.f.terminal).output.size() - before;
    const std::vector<std::string> rows = {"row 24",  "row 25",          "row 26",
                                           "row 27",  "row 28",          "row 29",
                                           "row 30",  "Hours: one more", "Hours: and another",
                                           "Hours: ‸"};
    EXPECT_TRUE(gridMatches(d.shown(), rows));
    // The text a full redraw would have to send, without the prompt's row: 7 x 6 + 15 + 18 = 75
    // bytes. The limit is half, 37, while the text that is really new has 18, which leaves room
    // for scrolling and cursor motion but not for drawing the rows again.
    std::size_t movedText = 0;
    for (std::size_t row = 0; row + 1 < rows.size(); ++row) movedText += rows[row].size();
    EXPECT_LT(sent, movedText / 2) << d.f.fake.descriptor(d.f.terminal).output.substr(before);
}

// A resize acted on while an update waits for room on the terminal: the update's bytes go
// out whole, and the redraw follows them (it was composed into the buffer being written).
TEST(TerminalRenderer, ARedrawAskedForWhileAnUpdateWaitsForTheTerminalFollowsIt) {
    DialogueOnATerminal d;
    d.upToTheSize();
    writeScreenChar(d.f.console, '7');
    // A copy composes the same update from the same belief, which yields the expected bytes
    // without disturbing the renderer under test.
    TerminalRenderer copy = d.f.console.devices.renderer;
    composeUpdate(copy, d.f.console.devices.screen, d.f.console.devices.terminal);
    const std::string update = copy.buffer;
    // The write finds the terminal full, and the poll that waits for room is interrupted once. The
    // hook below then resizes and asks for a redraw while the flush is still under way.
    d.f.fake.failNext(FakeCall::write, EAGAIN, 1);
    d.f.fake.failNext(FakeCall::poll, EINTR, 1);
    d.f.fake.onInterrupt = [&d] {
        d.f.fake.descriptor(d.f.terminal).size = winsize{10, 80, 0, 0};
        redrawConsole(d.f.console);
    };
    flushConsole(d.f.console);
    const std::string sent = d.output.next();
    EXPECT_EQ(sent.substr(0, update.size()), update);
    // Fed in two parts with the resize between them, because the first was composed for 25 rows
    // and the second for 10.
    d.vt.feed(sent.substr(0, update.size()));
    d.vt.resize(10, 80);
    d.vt.feed(sent.substr(update.size()));
    EXPECT_TRUE(gridMatches(d.shown(), {"Video", "Hours: 1", "Minutes: 30", "Seconds: 0", "",
                                        "Audio", "Bitrate (kilobits/sec): 128", "", "Output",
                                        "Desired filesize (megabytes): 7‸"}));
    // A stop meanwhile leaves the terminal as the update leaves it.
    writeScreenChar(d.f.console, '0');
    // Copied again, since the resize and the redraw have changed what the renderer takes the
    // terminal to show.
    copy = d.f.console.devices.renderer;
    composeUpdate(copy, d.f.console.devices.screen, d.f.console.devices.terminal);
    d.f.fake.failNext(FakeCall::write, EAGAIN, 1);
    d.f.fake.failNext(FakeCall::poll, EINTR, 1);
    d.f.fake.onInterrupt = [&d] { suspendConsole(d.f.console); };
    flushConsole(d.f.console);
    // Equality and not just a common beginning: the suspended console must add nothing after the
    // update.
    EXPECT_EQ(d.output.next(), copy.buffer);
}

TEST(TerminalRenderer, DrawsControlCodesAsTheirGlyphsAndNeverSendsThem) {
    for (const bool utf8 : {true, false}) {
        ConsoleFixture f({.utf8 = utf8});
        VirtualTerminal vt(25, 80);
        TerminalOutput output{f};
        clearScreen(f.console);
        // The 256 codes fill three rows of 80 and 16 cells of a fourth, if each takes one cell:
        // code c stands in row c / 80, column c % 80. The checks below use this, so 7F is looked
        // for in row 1, column 47.
        for (int code = 0; code < 256; ++code)
            writeChar(f.console, static_cast<std::uint8_t>(code));
        flushConsole(f.console);
        const std::string bytes = output.next();
        // Outside the escape sequences only CR and LF may move the cursor; no model code
        // such as 07 (bell), 08 or 1B reaches the terminal raw.
        std::string outsideSequences;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\x1b') {
                // Skips the escape and the character after it, then stops on the sequence's final
                // letter; the loop's own step moves past that. The result has to be checked at
                // once, since npos + 1 would restart the scan at 0.
                i = bytes.find_first_of("ABCDEFGHJKLMPSTXZcfhlmnqrsu", i + 2);
                ASSERT_NE(i, std::string::npos);
                continue;
            }
            outsideSequences += bytes[i];
        }
        for (const char byte : outsideSequences) {
            // Where char is signed, the bytes of a UTF-8 character are negative and would fail the
            // comparison with 20.
            const auto code = static_cast<unsigned char>(byte);
            EXPECT_TRUE(code >= 0x20 || code == '\r' || code == '\n') << int{code};
            if (!utf8) {
                EXPECT_LT(code, 0x80);
            }
        }
        vt.feed(bytes);
        expectShows(vt, f, false, utf8 ? "utf8" : "ascii");
        if (utf8) {
            EXPECT_EQ(vt.glyphAt(0, 1), U'\u263A');
            EXPECT_EQ(vt.glyphAt(0, 0x1B), U'\u2190');
            EXPECT_EQ(vt.glyphAt(1, 0x7F - 80), U'\u2302');
        } else {
            EXPECT_EQ(vt.glyphAt(0, 1), U'?');
            EXPECT_EQ(vt.glyphAt(0, 'A'), U'A');
        }
    }
}

TEST(TerminalRenderer, ShowsTheCursorShapeWhileWaitingAndPutsTheUsersShapeBack) {
    ConsoleFixture f;
    VirtualTerminal vt(25, 80);
    TerminalOutput output{f};
    clearScreen(f.console);
    writeText(f.console, textOf("Hours: "));
    setCursorShape(f.console, CursorShape::underline);
    flushConsole(f.console);
    vt.feed(output.next());
    EXPECT_TRUE(vt.cursorVisible);
    // Checked through the emulator, so a sequence that it does not understand would fail here.
    EXPECT_EQ(vt.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    setCursorShape(f.console, CursorShape::block);
    flushConsole(f.console);
    vt.feed(output.next());
    EXPECT_EQ(vt.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
    setCursorShape(f.console, CursorShape::hidden);
    flushConsole(f.console);
    vt.feed(output.next());
    EXPECT_FALSE(vt.cursorVisible);
    finishConsole(f.console);
    const std::string last = output.next();
    // The bytes are searched because the emulator cannot tell: it was last given a block, and it
    // reports the request for the default shape as a block as well.
    EXPECT_NE(last.find("\x1b[0 q"), std::string::npos);
    vt.feed(last);
    EXPECT_TRUE(vt.cursorVisible);
    EXPECT_EQ(vt.glyphAt(0, 0), U'H');  // the text stays
}

// Insert mode is shown wherever the terminal can: by DECSCUSR, else by the very visible
// cursor (cvvis), which cnorm takes back; a terminal with neither shows no cue.
TEST(TerminalRenderer, InsertModeIsVisibleWhereverTheTerminalCanShowIt) {
    enum class Cue { shape, veryVisible, none };
    const struct {
        const char* term;
        Cue cue;
    } cases[] = {
        {"xterm-256color", Cue::shape}, {"tmux-256color", Cue::shape}, {"linux", Cue::veryVisible},
        {"screen", Cue::veryVisible},   {"vt100", Cue::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        ConsoleFixture f({.term = c.term});
        const TerminalCapabilities& caps = f.console.devices.renderer.capabilities;
        TerminalOutput output{f};
        clearScreen(f.console);
        writeText(f.console, textOf("Hours: "));
        setCursorShape(f.console, CursorShape::underline);
        flushConsole(f.console);
        // Drops the first frame and the prompt, so that `insert` holds the change of shape and
        // nothing else.
        output.next();
        setCursorShape(f.console, CursorShape::block);
        flushConsole(f.console);
        const std::string insert = output.next();
        setCursorShape(f.console, CursorShape::underline);
        flushConsole(f.console);
        const std::string overwrite = output.next();
        // Insert mode is on again when the run finishes, so the ending has a cue to take back.
        setCursorShape(f.console, CursorShape::block);
        flushConsole(f.console);
        output.next();
        finishConsole(f.console);
        const std::string end = output.next();
        switch (c.cue) {
            case Cue::shape:
                // In DECSCUSR 1 is a blinking block, 3 a blinking underline and 0 the terminal's
                // default.
                EXPECT_EQ(insert, "\x1b[1 q");
                EXPECT_EQ(overwrite, "\x1b[3 q");
                EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
                break;
            case Cue::veryVisible:
                ASSERT_FALSE(caps.cursorVeryVisible.empty());
                // The normal cursor is sent before the very visible one, and alone it is enough to
                // return to overwriting.
                EXPECT_EQ(insert, caps.cursorNormal + caps.cursorVeryVisible);
                EXPECT_EQ(overwrite, caps.cursorNormal);
                EXPECT_EQ(end, caps.cursorNormal) << "the normal cursor at the end";
                break;
            case Cue::none:
                // Without a cue the change must cost no bytes at all, at the end of the run
                // either.
                EXPECT_EQ(insert, "");
                EXPECT_EQ(overwrite, "");
                EXPECT_EQ(end, "");
                break;
        }
    }
}

// The terminal the run opened itself (/dev/tty) never blocks: an update is one write, and a
// terminal that is full for a moment is waited for in poll, then gets every byte.
TEST(TerminalRenderer, ATerminalOfItsOwnIsWrittenAtOnceAndWaitedForOnlyWhenFull) {
    ConsoleFixture f;
    // The counts below hold only for a descriptor that never blocks, so the test stops here if the
    // fixture provides another kind.
    ASSERT_EQ(f.console.devices.terminal.blocking, Blocking::never);
    TerminalOutput output{f};
    clearScreen(f.console);
    writeText(f.console, textOf("Hours: "));
    int before = f.fake.systemCalls;
    flushConsole(f.console);
    EXPECT_EQ(f.fake.systemCalls - before, 1);
    output.next();
    // Two refusals in a row, so the wait has to be repeated and not just tried once.
    f.fake.failNext(FakeCall::write, EAGAIN, 2);
    writeText(f.console, textOf("12"));
    before = f.fake.systemCalls;
    flushConsole(f.console);
    EXPECT_EQ(f.fake.systemCalls - before, 5) << "write, poll, write, poll, write";
    EXPECT_EQ(output.next(), "12");
}

TEST(TerminalRenderer, ARunThatNeverDrewLeavesTheTerminalAlone) {
    ConsoleFixture f;
    // Nothing has been drawn, so there is no cursor shape, position or text to put right.
    finishConsole(f.console);
    EXPECT_EQ(f.fake.descriptor(f.terminal).output, "");
}

TEST(TerminalRenderer, ADumbTerminalGetsTheTextInOrderWithoutEscapes) {
    ConsoleFixture f({.rows = 4, .columns = 20, .term = "dumb"});
    TerminalOutput output{f};
    clearScreen(f.console);
    writeLine(f.console, f.texts, textOf("DIVX"));
    writeText(f.console, textOf("Hours: "));
    flushConsole(f.console);
    // The lines are separated by CR and LF, and the prompt stays open with no line end after it.
    EXPECT_EQ(output.next(), "DIVX\r\nHours: ");
    writeScreenChar(f.console, '1');
    writeScreenChar(f.console, '2');
    flushConsole(f.console);
    EXPECT_EQ(output.next(), "12");
    setOutputPosition(f.console, {2, 9});  // Backspace over the 2
    writeScreenChar(f.console, ' ');
    setOutputPosition(f.console, {2, 9});
    flushConsole(f.console);
    // The 2 is in column 9. The row is written again with a blank over it, and then once more as
    // far as the cursor, since CR is the one way back.
    EXPECT_EQ(output.next(), "\rHours: 1 \rHours: 1");
    writeLineEnd(f.console);
    // Six rows of text pass through a model of four before the output is read, and each line is
    // still expected, in order.
    for (const char* line : {"a", "b", "c", "d"}) writeLine(f.console, f.texts, textOf(line));
    putScreenText(f.console, 4, 1, "1       2");  // the function-key line is not shown
    finishConsole(f.console);
    EXPECT_EQ(output.next(), "\r\na\r\nb\r\nc\r\nd\r\n");
}

TEST(TerminalRenderer, ATerminalThatCannotBeAddressedGetsTheTextInOrder) {
    const struct {
        const char* term;
        int rows;
        bool addressed;
    } cases[] = {
        {nullptr, 25, false},
        {"", 25, false},
        {"dumb", 25, false},
        {"unknown", 25, false},
        {"xterm-256color", 2, false},
        {"xterm-256color", 1, false},
        {"xterm-256color", 3, true},
        {"vt100", 25, true},
        {"no-such-terminal", 25, true},
    };
    for (const auto& c : cases) {
        ConsoleFixture f({.rows = c.rows, .term = c.term});
        const TerminalCapabilities& caps = f.console.devices.renderer.capabilities;
        // Both the entry and the height decide: xterm-256color cannot be addressed with one or two
        // rows, and three are enough.
        EXPECT_EQ(caps.canPlaceCursor(), c.addressed)
            << (c.term ? c.term : "unset") << ", " << c.rows << " rows";
    }
    // A name with no installed entry gets the plain ANSI sequences.
    EXPECT_EQ(ConsoleFixture({.term = "no-such-terminal"})
                  .console.devices.renderer.capabilities.cursorAddress,
              ansiCapabilities().cursorAddress);
}

// Figures: bytes a flush sends, measured on the usual screen.
TEST(TerminalRendererBytes, OneTypedCharacterAtTheEndOfALineSendsAtMostSixteenBytes) {
    for (const char* term : {"xterm-256color", "no-such-terminal", "vt100"}) {
        ConsoleFixture f({.term = term});
        TerminalOutput output{f};
        clearScreen(f.console);
        writeText(f.console, textOf("Hours: 1"));
        setCursorShape(f.console, CursorShape::underline);
        flushConsole(f.console);
        output.next();
        // Hidden and shown again before a flush, so neither change should cost bytes; the limit
        // below leaves little room for them.
        setCursorShape(f.console, CursorShape::hidden);  // as the editor does while it acts
        writeScreenChar(f.console, '2');
        setCursorShape(f.console, CursorShape::underline);
        flushConsole(f.console);
        const std::string sent = output.next();
        EXPECT_LE(sent.size(), 16u) << term;
        // Without this, a flush that sent nothing would pass the size limit.
        EXPECT_NE(sent.find('2'), std::string::npos) << term;
        RecordProperty(std::string("bytes_") + term, static_cast<int>(sent.size()));
    }
}

// The bytes of one edit of the line "Hours: 1234", as the line editor shows it, term by
// term: the cheapest sequence of the entry's own capabilities. vt100 has no dch or ich, and
// dumb cannot move the cursor back but by CR: it writes the line again.
TEST(TerminalRendererBytes, EachEditSendsTheCheapestSequenceOfTheEntry) {
    const char* terms[] = {"xterm-256color", "linux", "vt100", "dumb"};
    // clang-format off
    const struct {
        const char* edit;
        int before;        // the cursor's place in "1234"
        const char* line;  // the line after the edit, and the cursor's place in it
        int after;
        // Indexed like `terms`. For Backspace in the middle, vt100 gets "\b34 \b\b\b": back from 2
        // to 1, the tail and a blank written up to 4, then three steps back to 1.
        const char* sent[4];  // by the terms above
    } edits[] = {
        {"a character at the end", 4, "12345", 5, {"5", "5", "5", "5"}},
        {"Left at the end", 4, "1234", 3, {"\b", "\b", "\b", "\rHours: 123"}},
        {"Backspace at the end", 4, "123", 3,
         {"\b \b", "\b \b", "\b \b", "\rHours: 123 \rHours: 123"}},
        {"Backspace in the middle", 2, "134", 1,
         {"\b\x1b[P", "\b\x1b[P", "\b34 \b\b\b", "\rHours: 134 \rHours: 1"}},
        {"Del in the middle", 2, "124", 2, {"\x1b[P", "\x1b[P", "4 \b\b", "4 \rHours: 12"}},
        {"a character inserted", 1, "1x234", 2,
         {"\x1b[1@x", "\x1b[@x", "x234\b\b\b", "x234\rHours: 1x"}},
        {"Home", 4, "1234", 0, {"\b\b\b\b", "\b\b\b\b", "\b\b\b\b", "\rHours: "}},
        {"Esc", 4, "", 0,
         {"\b\b\b\b\x1b[K", "\b\b\b\b\x1b[K", "\b\b\b\b\x1b[K", "\rHours:     \rHours: "}},
    };
    // clang-format on
    for (const auto& e : edits) {
        for (std::size_t t = 0; t < std::size(terms); ++t) {
            SCOPED_TRACE(std::string(terms[t]) + ": " + e.edit);
            ConsoleFixture f({.term = terms[t]});
            VirtualTerminal vt(25, 80);
            TerminalOutput output{f};
            clearScreen(f.console);
            writeText(f.console, textOf("Hours: "));
            setCursorShape(f.console, CursorShape::underline);
            // Column 8 is the cell after the seven characters of "Hours: ".
            EditedLine line{1, 8, ""};
            // Puts the cursor at its place before the edit and remembers the four digits, so that
            // the second call blanks what a shorter line leaves behind.
            line.show(f.console, "1234", e.before);
            flushConsole(f.console);
            vt.feed(output.next());
            line.show(f.console, e.line, e.after);
            flushConsole(f.console);
            const std::string sent = output.next();
            EXPECT_EQ(sent, e.sent[t]);
            // The emulator checks the result as well as the bytes, except for dumb, whose output
            // is plain text in order and not an image of the model.
            if (f.console.devices.renderer.capabilities.canPlaceCursor()) {
                vt.feed(sent);
                expectShows(vt, f, false, e.edit);
            }
        }
    }
}

TEST(TerminalRendererBytes, AFinishedDialogueCostsLittleMoreThanItsText) {
    // The dialogue's rows without the cursor's.
    const std::vector<std::string> rows(wholeDialogue.begin(), wholeDialogue.end() - 1);
    ConsoleFixture f;
    TerminalOutput output{f};
    clearScreen(f.console);
    flushConsole(f.console);
    // Both parameters have two digits, so this is the longest placement a screen of 25 x 80 can
    // need.
    const std::size_t placement = withParameters(ansiCapabilities().cursorAddress, 24, 79).size();
    // The first frame is dropped, which leaves only the dialogue to be counted.
    output.next();
    std::size_t textBytes = 0;
    int textRows = 0;
    for (const std::string& row : rows) {
        writeLine(f.console, f.texts, textOf(row));
        textBytes += row.size();
        // Adds 1 for a row with text and 0 for an empty one, since an empty row should need no
        // placement.
        textRows += !row.empty();
    }
    flushConsole(f.console);
    const std::size_t sent = output.next().size();
    // The text is 190 bytes in 11 rows that are not empty, so the limit is 285 bytes plus 11
    // placements.
    EXPECT_LE(sent, textBytes * 3 / 2 + static_cast<std::size_t>(textRows) * placement)
        << "text " << textBytes;
    RecordProperty("dialogue_bytes", static_cast<int>(sent));
    RecordProperty("dialogue_text_bytes", static_cast<int>(textBytes));
}

}  // namespace
}  // namespace bitrate
