// The line editor acted on key by key, against the screen model: the lines that keys make,
// the insert switch, the refused keys, the 255 limit, and what the screen shows.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "base/errors.h"
#include "support/console_fixture.h"
#include "support/screen_grid.h"

namespace bitrate {
namespace {

// Turns short lists of text and named keys into key events, feeds them to a line editor on a
// modelled terminal, and compares the line, cursor, screen rows and pending output with what is
// expected. `keys` flattens the mixed strokes, `startAt` fixes where the line begins, and `type`
// or `paste` then drives the editor; keys meant for a placed line must come after `startAt`. The
// two drivers differ in when gathered characters are put into the line: after every key, or once
// at the end. Console state lasts for a whole test, so loops over cases replace the editor and
// clear pending output where they count or compare it.
constexpr KeyEvent up{0, 0x48}, down{0, 0x50}, left{0, 0x4B}, right{0, 0x4D}, home{0, 0x47},
    end{0, 0x4F}, ins{0, 0x52}, del{0, 0x53}, ctrlLeft{0, 0x73}, ctrlRight{0, 0x74},
    ctrlEnd{0, 0x75}, f1{0, 0x3B}, f10{0, 0x44}, f11{0, 0x85}, f12{0, 0x86}, ctrlBreak{0, 0},
    greyLeft{0xE0, 0x4B}, greyHome{0xE0, 0x47};
// These keys carry a character as well as a scan code. The cursor and function keys above have
// character 0, or 0xE0 for the grey ones, and are told apart by the scan code.
constexpr KeyEvent enter{0x0D, 0x1C}, backspace{0x08, 0x0E}, tab{0x09, 0x0F}, esc{0x1B, 0x01};
// Keeps the low five bits of the letter, so 'U' (0x55) becomes 0x15 and 'J' (0x4A) becomes 0x0A.
// The scan code stays 0.
constexpr KeyEvent ctrl(char letter) { return {static_cast<std::uint8_t>(letter & 0x1F), 0}; }

// Typed characters, named keys, or both, in the order typed.
struct Stroke {
    // The cast keeps bytes above 0x7F in the range 0x80 to 0xFF even where `char` is signed. A
    // zero byte ends the text, so a NUL cannot be typed this way.
    Stroke(const char* text) {  // NOLINT: a plain string is the natural way to write keys
        for (; *text != 0; ++text) keys.push_back({static_cast<std::uint8_t>(*text), 0});
    }
    Stroke(KeyEvent key) : keys{key} {}                 // NOLINT
    // Goes through the C string, so anything behind an embedded zero byte is dropped.
    Stroke(std::string text) : Stroke(text.c_str()) {}  // NOLINT
    std::vector<KeyEvent> keys;
};

// The implicit `Stroke` constructors let one list mix text and keys: `keys({"12", right})` gives
// three events, '1', '2' and right.
std::vector<KeyEvent> keys(std::initializer_list<Stroke> strokes) {
    std::vector<KeyEvent> all;
    for (const Stroke& stroke : strokes)
        all.insert(all.end(), stroke.keys.begin(), stroke.keys.end());
    return all;
}

// Builds expected text from byte values, for control characters and codes above 0x7F that are
// awkward in a string literal.
std::string bytesOf(std::initializer_list<int> codes) {
    std::string text;
    for (int code : codes) text += static_cast<char>(code);
    return text;
}

// A console on a fake 25 x 80 terminal, and the editor.
struct EditorDesk : ::testing::Test {
    ConsoleFixture fixture;
    // Refers into `fixture`, which therefore has to be declared before it.
    ConsoleState& console = fixture.console;
    LineEditor editor;

    void startAt(int row, int column) {
        // The output position is set before the line is started, because the line begins where
        // output stands at that moment.
        setOutputPosition(console, {row, column});
        startLine(editor, console);
    }

    // Each key acted on as if the next came only after the editor had waited.
    void type(const std::vector<KeyEvent>& typed) {
        for (KeyEvent key : typed) {
            actOnKey(editor, console, key);
            // Putting the character in at once keeps a run from ever growing past one character
            // here.
            putTypedAhead(editor, console);
        }
    }
    // All keys waiting at once: the characters gather in runs of 16.
    void paste(const std::vector<KeyEvent>& typed) {
        for (KeyEvent key : typed) actOnKey(editor, console, key);
        // The last run may be shorter than 16 and would otherwise stay outside the line when the
        // test looks at it.
        putTypedAhead(editor, console);
    }

    std::string line() const { return std::string(editor.line.text()); }
    int beeps() const {
        // Counts the bell characters still pending, so the number keeps growing through a test
        // until `pending` is cleared.
        const std::string& out = console.devices.standardOutput.pending;
        return static_cast<int>(std::count(out.begin(), out.end(), '\a'));
    }
    // Row `row` (from 1) of the screen, trailing blanks left out.
    std::string row(int row) const {
        // `at` throws for a row outside the grid instead of reading past it.
        return screenGrid(console.devices.screen).at(static_cast<std::size_t>(row - 1));
    }
    OutputPosition position() const { return outputPosition(console); }
};

// `cursor` is an index into the line, counted from 0; an index equal to the length means behind
// the last character.
struct LineCase {
    const char* name;
    std::vector<KeyEvent> typed;
    std::string line;
    int cursor;
};

// Tab fills up to the next multiple of 8: from index 3 it puts in 8 - 3 = 5 blanks, from index 8 a
// full 8. In overwrite mode those blanks replace characters, so "abcdefghij" with a tab at index 0
// keeps only "ij".
TEST_F(EditorDesk, KeysMakeTheLineAndPlaceTheCursor) {
    // clang-format off
    const LineCase cases[] = {
        {"enter on an empty line", keys({enter}), "", 0},
        {"right at the end appends a blank", keys({"12", right}), "12 ", 3},
        {"backspace at index 0 removes the character under the cursor",
         keys({"12", home, backspace}), "2", 0},
        {"backspace removes the character before the cursor", keys({"abc", left, backspace}),
         "ac", 1},
        {"backspace on an empty line", keys({backspace}), "", 0},
        {"insert mode inserts", keys({"abc", home, ins, "x"}), "xabc", 1},
        {"overwrite mode replaces", keys({"abc", home, "x"}), "xbc", 1},
        {"overwrite runs past the end", keys({"abc", left, "xyz"}), "abxyz", 5},
        {"tab at index 3 puts in 5 blanks", keys({"abc", tab}), "abc     ", 8},
        {"tab at index 8 puts in 8 blanks", keys({"abcdefgh", tab}), "abcdefgh        ", 16},
        {"tab overwrites", keys({"abcdefghij", home, tab}), "        ij", 8},
        {"esc erases", keys({"abc", left, esc}), "", 0},
        {"ctrl+u erases", keys({"abc", ctrl('U')}), "", 0},
        {"del removes under the cursor", keys({"abc", home, del}), "bc", 0},
        {"del at the end does nothing", keys({"abc", del}), "abc", 3},
        {"ctrl+end deletes to the end", keys({"abcdef", home, right, right, ctrlEnd}), "ab", 2},
        {"ctrl+e deletes to the end", keys({"abcdef", left, left, ctrl('E')}), "abcd", 4},
        {"ctrl+right from 0 over a word and blanks", keys({"12 abc", home, ctrlRight}),
         "12 abc", 3},
        {"ctrl+left from the end", keys({"12 abc", ctrlLeft}), "12 abc", 3},
        {"ctrl+left from inside a word goes to its start", keys({"ab cde", left, ctrlLeft}),
         "ab cde", 3},
        {"word left with nothing before", keys({"  ab", home, right, ctrl('B')}), "  ab", 0},
        {"word right past the last word goes to the end", keys({"ab..", home, ctrl('F')}),
         "ab..", 4},
        {"words are letters and digits only", keys({"a_b-c", home, ctrlRight, ctrlRight}),
         "a_b-c", 4},
        {"ctrl+k and ctrl+n are home and end", keys({"abc", ctrl('K'), "x", ctrl('N'), "y"}),
         "xbcy", 4},
        {"ctrl+] and ctrl+\\ move left and right",
         keys({"abc", KeyEvent{0x1D, 0}, KeyEvent{0x1D, 0}, KeyEvent{0x1C, 0}, "x"}), "abx", 3},
        {"ctrl+a and other control characters are typed",
         keys({ctrl('A'), ctrl('D'), ctrl('S'), ctrl('Z')}), bytesOf({1, 4, 0x13, 0x1A}), 4},
        {"FD, FE and FF are typed", keys({KeyEvent{0xFD, 0}, KeyEvent{0xFE, 0}, KeyEvent{0xFF, 0}}),
         bytesOf({0xFD, 0xFE, 0xFF}), 3},
        {"E0 with scan 0 is a character", keys({KeyEvent{0xE0, 0}}), bytesOf({0xE0}), 1},
        {"grey keys are their keypad twins", keys({"abc", greyLeft, greyHome, "x"}), "xbc", 1},
        {"ctrl+j, F-keys and unknown keys do nothing",
         keys({"ab", ctrl('J'), f1, f10, f11, f12, unnamedKey}), "ab", 2},
        {"refused keys change nothing", keys({"ab", left, up, down, ctrl('G'), ctrlPrintScreenKey}),
         "ab", 1},
    };
    // clang-format on
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor also drops the insert switch, which a previous case may have left on.
        editor = LineEditor{};
        startAt(1, 1);
        type(c.typed);
        EXPECT_EQ(line(), c.line);
        EXPECT_EQ(editor.line.cursor, c.cursor);
        // The character behind the line must be zero, also after deletions have made the line
        // shorter.
        EXPECT_EQ(editor.line.characters[static_cast<std::size_t>(editor.line.length)], 0);
    }
}

// `ins` stands among the keys that leave the mode off because it is pressed a second time here and
// switches back.
TEST_F(EditorDesk, EachKeyKeepsSwitchesOrEndsInsertMode) {
    struct InsertCase {
        const char* name;
        KeyEvent key;
        bool insertAfter;
    };
    // clang-format off
    const InsertCase cases[] = {
        {"left", left, false}, {"right", right, false}, {"home", home, false},
        {"end", end, false}, {"ctrl+left", ctrlLeft, false}, {"ctrl+right", ctrlRight, false},
        {"esc", esc, false}, {"ctrl+end", ctrlEnd, false}, {"ctrl+j", ctrl('J'), false},
        {"ins", ins, false}, {"ctrl+r", ctrl('R'), false},
        {"backspace", backspace, true}, {"del", del, true}, {"tab", tab, true},
        {"a character", KeyEvent{'x', 0}, true}, {"F1", f1, true}, {"up (refused)", up, true},
    };
    // clang-format on
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        editor = LineEditor{};
        startAt(1, 1);
        // Insert mode goes on after the two lefts, since left would end it. The cursor is then at
        // index 2 of 4, with text on both sides for the key to act on.
        type(keys({"abcd", left, left, ins, c.key}));
        EXPECT_EQ(editor.line.insert, c.insertAfter);
    }
}

TEST_F(EditorDesk, RefusedKeysBeepOnceAndSilentKeysDoNot) {
    struct BeepCase {
        const char* name;
        KeyEvent key;
        int beeps;
    };
    // clang-format off
    const BeepCase cases[] = {
        {"up", up, 1}, {"down", down, 1}, {"pgup", {0, 0x49}, 1}, {"pgdn", {0, 0x51}, 1},
        {"ctrl+home", {0, 0x77}, 1}, {"ctrl+pgdn", {0, 0x76}, 1}, {"ctrl+pgup", {0, 0x84}, 1},
        {"shift+tab", {0, 0x0F}, 1}, {"ctrl+2", {0, 0x03}, 1}, {"alt+a", {0, 0x1E}, 1},
        {"alt+m", {0, 0x32}, 1}, {"alt+1", {0, 0x78}, 1}, {"shift+f1", {0, 0x54}, 1},
        {"alt+f12", {0, 0x8C}, 1}, {"ctrl+prtsc", ctrlPrintScreenKey, 1},
        {"ctrl+g", ctrl('G'), 1}, {"ctrl+l", ctrl('L'), 1}, {"ctrl+^", {0x1E, 0}, 1},
        {"ctrl+_", {0x1F, 0}, 1}, {"a character code page 437 lacks", refusedCharacterKey, 1},
        {"f1", f1, 0}, {"f10", f10, 0}, {"f11", f11, 0}, {"f12", f12, 0},
        {"a sequence that names no key", unnamedKey, 0}, {"ctrl+up", {0, 0x8D}, 0},
    };
    // clang-format on
    for (const BeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        editor = LineEditor{};
        // The console outlives the case, so beeps of the previous one would be counted again.
        console.devices.standardOutput.pending.clear();
        startAt(1, 1);
        // With the cursor between 'a' and 'b', a key that wrongly moved it or deleted on either
        // side would show in the checks below.
        type(keys({"ab", left, c.key}));
        EXPECT_EQ(beeps(), c.beeps);
        EXPECT_EQ(line(), "ab");
        EXPECT_EQ(editor.line.cursor, 1);
    }
}

TEST_F(EditorDesk, AFullLineRefusesWhatWouldMakeItLongerAsAWhole) {
    startAt(1, 1);
    const std::string full(255, '7');
    type(keys({full}));
    // The later counts add up from here, so a beep while filling the line would make them
    // meaningless.
    ASSERT_EQ(beeps(), 0);
    // Each of the three would lengthen the line: the character is appended, right at the end
    // appends a blank, and tab puts in blanks.
    type(keys({"8", right, tab}));
    EXPECT_EQ(beeps(), 3);
    EXPECT_EQ(line(), full);
    // Overwriting inside a full line makes it no longer, and is taken.
    type(keys({home, "ab"}));
    EXPECT_EQ(beeps(), 3);
    EXPECT_EQ(line(), "ab" + full.substr(2));
    // In insert mode the same kind of character would bring the length to 256, so it is refused.
    type(keys({ins, "c"}));
    EXPECT_EQ(beeps(), 4);
    type(keys({enter}));
    EXPECT_EQ(editor.line.length, 255);
    EXPECT_TRUE(editor.line.done);

    // A tab whose blanks do not all fit is refused whole.
    editor = LineEditor{};
    startAt(1, 1);
    // 250 is 2 past a multiple of 8, so the tab needs 6 blanks and would reach 256. The expected 5
    // beeps include the 4 from the first half of the test.
    type(keys({std::string(250, 'x'), tab}));
    EXPECT_EQ(beeps(), 5);
    EXPECT_EQ(editor.line.length, 250);
}

// A pasted line of 300 characters: the runs of 16 that fit are kept, each run that would
// pass 255 is refused whole with one beep, and the last short run fits again.
TEST_F(EditorDesk, PastedCharactersGoInAsRunsOf16) {
    startAt(1, 1);
    std::string pasted;
    // Neighbouring runs start at different letters, so the check can tell which ones were kept.
    for (int i = 0; i < 300; ++i) pasted += static_cast<char>('a' + i % 26);
    paste(keys({pasted}));
    EXPECT_EQ(beeps(), 3);
    // Fifteen runs reach 240. The next three would each reach 256 and are refused, which gives the
    // 3 beeps; the remaining 12 characters, from index 288, bring the line to 252.
    EXPECT_EQ(line(), pasted.substr(0, 240) + pasted.substr(288));
}

// A key that is not a character puts the run in first, in the mode it found.
TEST_F(EditorDesk, TheRunGoesInBeforeTheKeyThatFollowsIt) {
    startAt(1, 1);
    type(keys({"xyz", home}));
    paste(keys({"ab", ins}));
    // "ab" overwrote "xy" before insert mode came on; in the other order the line would be
    // "abxyz".
    EXPECT_EQ(line(), "abz");
    EXPECT_TRUE(editor.line.insert);
    // Insert mode is still on, so the line becomes "abcdz" with the cursor on 'z', which del then
    // removes.
    paste(keys({"cd", del}));
    EXPECT_EQ(line(), "abcd");
}

TEST_F(EditorDesk, TheScreenShowsTheLineAcrossRows) {
    // Ten columns remain in row 3, so index 9 is the last one there and index 10 falls on the
    // first column of row 4.
    startAt(3, 71);
    type(keys({"0123456789abcdefghij"}));
    EXPECT_EQ(row(3), std::string(70, ' ') + "0123456789");
    EXPECT_EQ(row(4), "abcdefghij");
    EXPECT_EQ(position(), (OutputPosition{4, 11}));

    // Left from the first column goes to the last column of the row above.
    type(keys({home, right, right, right, right, right, right, right, right, right, right}));
    EXPECT_EQ(position(), (OutputPosition{4, 1}));
    type(keys({left}));
    EXPECT_EQ(position(), (OutputPosition{3, 80}));

    // Inserting moves the rest of the line on across the row boundary.
    type(keys({ins, "XY"}));
    // 'X' went in at index 9 and 'Y' at index 10, which pushed '9' and the letters into row 4 and
    // left the cursor at index 11.
    EXPECT_EQ(row(3), std::string(70, ' ') + "012345678X");
    EXPECT_EQ(row(4), "Y9abcdefghij");
    EXPECT_EQ(position(), (OutputPosition{4, 2}));

    // Deleting brings it back and blanks what the line no longer covers.
    type(keys({backspace, backspace, backspace}));
    // The three backspaces took 'Y', 'X' and '8'. The cursor is at index 8, and 'a' has come back
    // over the row boundary.
    EXPECT_EQ(row(3), std::string(70, ' ') + "012345679a");
    EXPECT_EQ(row(4), "bcdefghij");
    EXPECT_EQ(position(), (OutputPosition{3, 79}));
    type(keys({ctrlEnd}));
    EXPECT_EQ(row(3), std::string(70, ' ') + "01234567");
    EXPECT_EQ(row(4), "");
    type(keys({"z", esc}));
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(position(), (OutputPosition{3, 71}));
}

// A cursor behind the last column shows at the first column of the next row.
TEST_F(EditorDesk, ACursorBehindTheLastColumnShowsOnTheNextRow) {
    startAt(1, 81);  // the prompt filled the row
    // Column 81 is accepted as a position and reads back as the first column of the next row.
    EXPECT_EQ(position(), (OutputPosition{2, 1}));
    type(keys({std::string(80, '#')}));
    EXPECT_EQ(row(2), std::string(80, '#'));
    // The line fills row 2 exactly, so the cursor at index 80 has no column left there.
    EXPECT_EQ(position(), (OutputPosition{3, 1}));
    type(keys({left}));
    EXPECT_EQ(position(), (OutputPosition{2, 80}));
    type(keys({end}));
    EXPECT_EQ(position(), (OutputPosition{3, 1}));
}

TEST_F(EditorDesk, ALineAtTheBottomScrollsTheScrollingAreaOnly) {
    // A marker in the top row, whose disappearance shows that the screen scrolled.
    setOutputPosition(console, {1, 1});
    writeChar(console, 'T');
    // The function key line is switched on first, which takes row 25 out of the scrolling area.
    type(keys({ctrl('T')}));
    startAt(24, 76);
    type(keys({"abcdefgh"}));
    EXPECT_EQ(row(1), "");  // the top row scrolled away
    // Five columns were left in row 24 for eight characters, so the area moved up by one and the
    // line's first part with it.
    EXPECT_EQ(row(23), std::string(75, ' ') + "abcde");
    EXPECT_EQ(row(24), "fgh");
    EXPECT_EQ(row(25).substr(0, 9), "1       2");
    type(keys({home}));
    // The line began in row 24; its remembered start has to follow the scroll, or home would land
    // one row too low.
    EXPECT_EQ(position(), (OutputPosition{23, 76}));
}

TEST_F(EditorDesk, ControlCharactersShowAsTheirScreenSymbols) {
    startAt(1, 1);
    type(keys({ctrl('A'), esc}));  // Esc erases; it is never shown
    type(keys({ctrl('A'), ctrl('Z')}));
    // One symbol in one column for each character, with no caret form, and nothing left of the
    // erased line.
    EXPECT_EQ(row(1), bytesOf({1, 0x1A}));
}

TEST_F(EditorDesk, CtrlTShowsAndBlanksTheFunctionKeyLine) {
    startAt(5, 3);
    type(keys({"12", left}));
    type(keys({ctrl('T')}));
    std::string expected;
    // Ten labels, each padded to 8 columns, span the 80 columns: "1" gets 7 blanks and "10" gets
    // 6.
    for (int key = 1; key <= 10; ++key) {
        const std::string number = std::to_string(key);
        expected += number + std::string(8 - number.size(), ' ');
    }
    // `row` leaves trailing blanks out, so the padding behind "10" has to go too.
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(row(25), expected);
    EXPECT_EQ(position(), (OutputPosition{5, 4}));
    type(keys({ctrl('T')}));
    EXPECT_EQ(row(25), "");
    EXPECT_EQ(line(), "12");
    EXPECT_EQ(position(), (OutputPosition{5, 4}));
    EXPECT_EQ(beeps(), 0);
}

TEST_F(EditorDesk, EnterLeavesTheOutputPositionBehindTheLine) {
    startAt(2, 61);
    // Enter is pressed with the cursor at index 1, so the position checked below shows that it
    // moved to the end first.
    type(keys({std::string(30, 'x'), home, right, enter}));
    EXPECT_TRUE(editor.line.done);
    EXPECT_EQ(editor.line.cursor, 30);
    // 20 of the 30 characters fit in row 2 from column 61 and 10 go to row 3, so output continues
    // at column 11.
    EXPECT_EQ(position(), (OutputPosition{3, 11}));
    EXPECT_EQ(console.devices.standardOutput.pending, "");
}

TEST_F(EditorDesk, EnterCopiesTheLineWholeToARedirectedOutput) {
    console.outputIsConsole = false;
    startAt(1, 1);
    type(keys({"abcdef", left, left, left, enter}));
    // The cursor stood at index 3, yet the part behind it is copied as well. No line end is added.
    EXPECT_EQ(console.devices.standardOutput.pending, "abcdef");
    EXPECT_EQ(row(1), "abcdef");  // typing still shows on the screen
}

TEST_F(EditorDesk, NothingIsShownWhenNeitherHandleIsTheConsole) {
    console.outputIsConsole = false;
    console.inputIsConsole = false;
    startAt(1, 1);
    // Editing works as usual without a display: 'x' is inserted at index 2, before 'c'.
    type(keys({"abc", left, ins, "x", enter}));
    EXPECT_EQ(line(), "abxc");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(console.devices.standardOutput.pending, "abxc");
}

TEST_F(EditorDesk, EnterCopiesTheLineToThePrinterWhileEchoIsOn) {
    console.printerEcho = true;
    startAt(4, 75);
    type(keys({"1234567890", home, enter}));
    // The printer gets the line in one piece, though the screen breaks it after "123456".
    EXPECT_EQ(fixture.printed(), "1234567890");
    EXPECT_EQ(row(4), std::string(74, ' ') + "123456");
    EXPECT_EQ(row(5), "7890");
    EXPECT_EQ(position(), (OutputPosition{5, 5}));
}

TEST_F(EditorDesk, ABreakMovesToTheEndAndCopiesNothing) {
    // Break arrives in two forms: character 3 with scan code 0, and an event with both fields 0.
    for (KeyEvent breakKey : {ctrl('C'), ctrlBreak}) {
        editor = LineEditor{};
        // With output redirected, a line copied by mistake would show up in `pending`.
        console.outputIsConsole = false;
        console.devices.standardOutput.pending.clear();
        startAt(1, 1);
        type(keys({"abc", home}));
        EXPECT_THROW(type(keys({breakKey})), BreakRequest);
        // Home had put the cursor at 0, so the 3 comes from the break handling, which finishes the
        // move before the exception leaves.
        EXPECT_EQ(editor.line.cursor, 3);
        EXPECT_EQ(console.devices.standardOutput.pending, "");
    }
}

}  // namespace
}  // namespace bitrate
