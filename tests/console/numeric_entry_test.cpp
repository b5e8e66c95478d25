// Whole entries on the fake console: the prompt, the typed line, the answers to a rejected
// line and the rows they leave, with standard output and input redirected, and what passes
// through an entry untouched.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "console/numeric_entry.h"
#include "platform/keyboard.h"
#include "base/errors.h"
#include "support/console_fixture.h"
#include "support/screen_grid.h"

namespace bitrate {
namespace {

// One `Single` with the question mark and the line end that the flags leave on.
constexpr std::array<std::uint8_t, 4> withQuestionMark = {0x02, 0x00, 0x00, singleItem};
// Both flags share the third byte and each one takes something away: with both bits set, neither
// the question mark nor the line end appears.
constexpr std::array<std::uint8_t, 4> withoutLineEnd = {0x02, 0x00, noQuestionMark | noLineEnd,
                                                        singleItem};

// Runs an entry against a fake console. The constructor stores a callback that captures this, so
// an Entry must stay where it was built; a copy's callback would still flush the first one's
// console.
struct Entry {
    explicit Entry(ConsoleFixtureOptions options = {}) : fixture(options) {
        keyboard = openKeyboard(fixture.sys, fixture.terminal, {}, lineInputFd(fixture.console));
        // Output may still be held back when the keyboard starts to wait, so it is flushed first
        // and the prompt is on screen before a key is read.
        keyboard.beforeWait = [this] { flushConsole(fixture.console); };
    }

    // One whole entry of one `Single`: begin, take, end.
    Single ask(std::string_view prompt, EntryDescriptor descriptor = {oneSingleItem}) {
        // No case expects -1, so a variable that was never stored into fails the comparison.
        Single variable = -1;
        beginEntry(state, services(), textOf(prompt), descriptor);
        takeSingle(state, variable);
        endEntry(state);
        return variable;
    }

    EntryServices services() {
        return {fixture.console, editor, keyboard, fixture.texts, *hardwareOrSoftware};
    }
    // Everything to be typed is queued before the entry starts, later attempts included, with "\r"
    // ending each line.
    std::string& typed() { return fixture.fake.descriptor(fixture.terminal).input; }
    std::string& standardInput() { return fixture.fake.descriptor(0).input; }
    std::vector<std::string> screen() {
        return screenGrid(fixture.console.devices.screen, withCursor);
    }
    std::string standardOutput() {
        flushConsole(fixture.console);
        return fixture.standardOutput();
    }

    const FpuBackend* hardwareOrSoftware = &selectFpu(false);
    // Declared ahead of the keyboard opened on it, so it is destroyed after that keyboard.
    ConsoleFixture fixture;
    Keyboard keyboard;
    LineEditor editor;
    EntryState state;
};

TEST(NumericEntry, RejectedLinesLeaveTheirRowsAndThePromptAgain) {
    struct Case {
        std::string typed;
        std::vector<std::string> rows;
        Single value;
    };
    // 1E39 exceeds the largest Single, about 3.4E38, and 32768 is one past the largest 16-bit
    // signed integer, so each gets its own message above "Redo from start". "abc" and the surplus
    // item in "1,2" get that line alone.
    const Case cases[] = {
        {"90\r", {"Hours: 90", "‸"}, 90},
        {"abc\r1\r", {"Hours: abc", "", "Redo from start", "Hours: 1", "‸"}, 1},
        {"1E39\r-2\r", {"Hours: 1E39", "", "Overflow", "Redo from start", "Hours: -2", "‸"}, -2},
        {"32768%\r1,2\r3\r",
         {"Hours: 32768%", "", "Type mismatch", "Redo from start", "Hours: 1,2", "",
          "Redo from start", "Hours: 3", "‸"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh console for each case keeps earlier rows out of the grid.
        Entry entry;
        entry.typed() = c.typed;
        EXPECT_EQ(entry.ask("Hours: "), c.value);
        EXPECT_TRUE(gridMatches(entry.screen(), c.rows));
    }
}

TEST(NumericEntry, TheFlagsAddTheQuestionMarkAndLeaveOutTheLineEnd) {
    {
        Entry entry;
        entry.typed() = "x\r4\r";
        EXPECT_EQ(entry.ask("Age", {withQuestionMark}), 4);
        EXPECT_TRUE(gridMatches(entry.screen(), {"Age? x", "", "Redo from start", "Age? 4", "‸"}));
    }
    Entry noLineEndEntry;
    noLineEndEntry.typed() = "x\r5\r";
    // With one line end fewer, no empty row follows "N: x", and the cursor stays right behind the
    // accepted 5.
    EXPECT_EQ(noLineEndEntry.ask("N: ", {withoutLineEnd}), 5);
    // The rejection still begins with its own line end.
    EXPECT_TRUE(gridMatches(noLineEndEntry.screen(), {"N: x", "Redo from start", "N: 5‸"}));
}

TEST(NumericEntry, RedirectedOutputGetsTheLineEndsAndTheScreenItsOwn) {
    Entry entry({.outputIsConsole = false});
    entry.typed() = "abc\r12\r";
    EXPECT_EQ(entry.ask("Hours: "), 12);
    // The first "\r\n" after "abc" ends the typed line and the second opens the rejection, which
    // gives the empty line between them.
    EXPECT_EQ(entry.standardOutput(), "Hours: abc\r\n\r\nRedo from start\r\nHours: 12\r\n");
    // The typed lines are echoed on the screen too, each moved past by its own line end.
    EXPECT_TRUE(gridMatches(entry.screen(), {"abc", "12", "‸"}));
}

TEST(NumericEntry, RedirectedInputAndOutputMakeOneTranscript) {
    Entry entry({.outputIsConsole = false, .inputIsConsole = false});
    entry.standardInput() = "1E39\n700\n";
    EXPECT_EQ(entry.ask("Desired filesize (megabytes): "), 700);
    // Input lines end in "\n" alone but are copied to the output with "\r\n", so the transcript
    // reads as if typed.
    EXPECT_EQ(entry.standardOutput(),
              "Desired filesize (megabytes): 1E39\r\n\r\nOverflow\r\nRedo from start\r\n"
              "Desired filesize (megabytes): 700\r\n");
}

TEST(NumericEntry, TheEndOfInputAndABreakPassThrough) {
    {
        Entry ended({.inputIsConsole = false});
        ended.standardInput() = "abc\n";
        try {
            // "abc" is rejected and the prompt shown again before the second read finds nothing
            // left; that raises the error instead of another retry.
            ended.ask("Hours: ");
            ADD_FAILURE() << "the entry returned";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.id, errorMessage(ErrorNumber::inputPastEndOfFile));
        }
        EXPECT_TRUE(gridMatches(ended.screen(), {"Hours: abc", "", "Redo from start", "Hours: ‸"}));
    }

    Entry broken;
    // The break comes during the second attempt, after "12" and without "\r", so it must leave the
    // retry loop too.
    broken.typed() = "1E39\r12\x03";
    EXPECT_THROW(broken.ask("Hours: "), BreakRequest);
}

TEST(NumericEntry, AcceptedLineReleasesATemporaryPromptAndHandsOverEveryItem) {
    Entry entry;
    // One bad item rejects the whole line: the valid 1 in "1,x" is not kept, and both items are
    // read anew from the next line, blanks around them ignored.
    entry.typed() = "1,x\r 7 , -2.5 \r";
    constexpr std::array<std::uint8_t, 5> twoItems = {0x03, 0x00, noQuestionMark, singleItem,
                                                      singleItem};
    const StringValue& prompt = makeTemporary(entry.fixture.texts, "Two: ");
    beginEntry(entry.state, entry.services(), prompt, EntryDescriptor{twoItems});
    // The prompt was needed again after the rejection, yet its temporary is already released here,
    // before an item is taken.
    EXPECT_EQ(temporariesInUse(entry.fixture.texts), 0);
    std::array<Single, 2> variables = {-1, -1};
    // Items are handed over in typed order, one for each call.
    takeSingle(entry.state, variables[0]);
    takeSingle(entry.state, variables[1]);
    endEntry(entry.state);
    EXPECT_EQ(variables, (std::array<Single, 2>{7, -2.5f}));
    EXPECT_FALSE(entry.state.open);
    EXPECT_TRUE(
        gridMatches(entry.screen(), {"Two: 1,x", "", "Redo from start", "Two:  7 , -2.5", "‸"}));
}

}  // namespace
}  // namespace bitrate
