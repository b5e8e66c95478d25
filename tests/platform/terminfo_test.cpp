/*
 * Checks how a terminfo entry becomes key strings and output capabilities, and how numbers are put
 * into those capabilities. loadTerminfo reads entries installed on the machine in some tests; in
 * others it reads entries compiled into a database that ScopedVariable points the terminal library
 * to. Tests that need the xterm or vt100 entry, or tic, skip without it. ansiCapabilities is the
 * yardstick wherever an entry, or one capability of it, can't be used.
 */
#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/key_sequences.h"
#include "support/terminfo_database.h"

// Last: <term.h> defines a macro for every capability name.
#include <term.h>

namespace bitrate {
namespace {

TEST(Terminfo, ANameWithoutAnEntryGetsThePlainAnsiSetAndNoTypeGetsNothing) {
    const TerminfoEntry uninstalled = loadTerminfo("no-such-terminal");
    EXPECT_TRUE(uninstalled.keyStrings.empty());
    EXPECT_TRUE(uninstalled.capabilities == ansiCapabilities());
    // The cast gives the list a single element type; a plain nullptr beside string literals would
    // not compile. "unknown" counts as no type at all, unlike the uninstalled name above, which
    // still gets the ANSI set.
    for (const char* none : {static_cast<const char*>(nullptr), "", "unknown"}) {
        const TerminfoEntry entry = loadTerminfo(none);
        EXPECT_TRUE(entry.keyStrings.empty()) << (none ? none : "null");
        EXPECT_TRUE(entry.capabilities == TerminalCapabilities{}) << (none ? none : "null");
    }
}

TEST(Terminfo, ReadsTheKeyStringsOfAnEntryForTheDecoder) {
    const KeyStrings xterm = loadTerminfo("xterm").keyStrings;
    // A name without an entry has no key strings, so an empty map here means xterm isn't
    // installed.
    if (xterm.empty()) GTEST_SKIP() << "no terminfo entry for xterm";
    EXPECT_EQ(xterm.at("kcuu1"), "\x1bOA");
    EXPECT_EQ(xterm.at("kf13"), "\x1b[1;2P");
    EXPECT_EQ(xterm.at("kf25"), "\x1b[1;5P");
    // Each count is 0 or 1, so a sum of 2 means both keys are present.
    EXPECT_EQ(xterm.count("kent") + xterm.count("kf36"), 2u);
    KeyDecoder decoder = makeKeyDecoder(0x7F, xterm);
    std::vector<DecodeStep> steps;
    // Two sequences, nine bytes in all, are fed back to back. Exactly two steps may come out, so
    // the decoder must finish the first sequence at its own last byte and start afresh for the
    // second.
    for (const char byte : std::string_view("\x1bOA\x1b[1;2P")) {
        const DecodeStep step = feedByte(decoder, static_cast<std::uint8_t>(byte));
        if (step.what != Decoded::nothingYet) steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector{keytest::scanKey(0x48), keytest::scanKey(0x54)}));
}

TEST(Terminfo, ReadsTheOutputCapabilitiesWithoutPadding) {
    const TerminalCapabilities vt100 = loadTerminfo("vt100").capabilities;
    // The ANSI set is the fallback for a missing entry, so equality is taken as vt100 not being
    // installed.
    if (vt100 == ansiCapabilities()) GTEST_SKIP() << "no terminfo entry for vt100";
    // The $<n> marks ask for a delay and are not meant for the screen. Left in, they would be
    // printed as text.
    EXPECT_EQ(vt100.cursorAddress, "\x1b[%i%p1%d;%p2%dH");  // "$<5>" in the entry
    EXPECT_EQ(vt100.clearScreen, "\x1b[H\x1b[J");           // "$<50>"
    EXPECT_EQ(vt100.clearToLineEnd, "\x1b[K");              // "$<3>"
    EXPECT_TRUE(vt100.autoMargins);
    EXPECT_TRUE(vt100.wrapIsDeferred);
    EXPECT_FALSE(vt100.cursorShapes);
    // Callers count rows and columns from 0, and %i adds one to both: 24 and 79 become 25 and 80.
    EXPECT_EQ(withParameters(vt100.cursorAddress, 24, 79), "\x1b[25;80H");

    const TerminalCapabilities dumb = loadTerminfo("dumb").capabilities;
    // An entry that can't place the cursor must say so, rather than borrow the ANSI cursor
    // address.
    EXPECT_FALSE(dumb.canPlaceCursor());
    EXPECT_EQ(dumb.scrollForward, "\n");
    EXPECT_TRUE(dumb.autoMargins);
    EXPECT_FALSE(dumb.wrapIsDeferred);
}

TEST(Terminfo, FillsInParametersAsTheTerminalLibraryDoes) {
    struct Case {
        const char* capability;
        int first;
        int second;
        const char* expected;
    };
    // In the %' ' row, 2 plus the space's code 32 is 34, a double quote, and 3 gives 35, a hash
    // sign. In the conditional row 10 is not below 8, so the else part prints 9 and then 10 - 8 =
    // 2, making "92". A capability that takes a string gives an empty result as a whole, not just
    // an empty field.
    const Case cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", 0, 0, "\x1b[1;1H"},
        {"\x1b[%i%p1%d;%p2%dH", 9, 99, "\x1b[10;100H"},
        {"\x1b[%i%p2%d;%p1%dH", 4, 7, "\x1b[8;5H"},  // columns first
        {"\x1b[%p1%dD", 12, 0, "\x1b[12D"},
        {"%p1%d%%", 5, 0, "5%"},
        {"\x1b[P", 3, 0, "\x1b[P"},
        // Forms beyond the plain one: stack arithmetic, characters, widths, conditions.
        {"\x1b=%p1%' '%+%c%p2%' '%+%c", 2, 3, "\x1b=\"#"},
        {"\x1b[%p1%03dX", 7, 0, "\x1b[007X"},
        {"%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;", 10, 0, "92"},
        {"%p1%i%d", 4, 0, "4"},  // %i changes the parameters, not what was pushed
        // A parameter taken as a string: nothing, never the library reading 3 as a pointer.
        {"\x1b[%p1%s;%p2%dH", 3, 4, ""},
        {"\x1b[%p1%l%d", 3, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withParameters(c.capability, c.first, c.second), c.expected) << c.capability;
}

TEST(Terminfo, MotionsOfInstalledEntriesAreWhatTheTerminalLibraryGives) {
    using Member = std::string TerminalCapabilities::*;
    // Pointers to members let one loop treat the six capabilities alike.
    const Member motions[] = {
        &TerminalCapabilities::cursorAddress,    &TerminalCapabilities::cursorLeftBy,
        &TerminalCapabilities::cursorRightBy,    &TerminalCapabilities::deleteCharacters,
        &TerminalCapabilities::insertCharacters, &TerminalCapabilities::scrollRegion};
    int compared = 0;
    for (const char* term : {"xterm-256color", "linux", "vt100", "vt220", "screen", "tmux",
                             "rxvt-unicode", "ansi", "Eterm"}) {
        const TerminalCapabilities caps = loadTerminfo(term).capabilities;
        for (const Member member : motions) {
            const std::string& capability = caps.*member;
            // An empty string means the terminal lacks this motion, so there is nothing to
            // compare.
            if (capability.empty()) continue;
            // 9 and 99 gain a digit where %i adds one, so both sides must agree on 10 and 100 too.
            for (const int first : {0, 1, 9, 23, 99, 131})
                for (const int second : {0, 8, 79, 100}) {
                    // The library owns the returned text and may overwrite it on the next call, so
                    // it is compared at once.
                    const char* expected = tiparm(capability.c_str(), first, second);
                    // This must stop the test, because comparing a std::string with a null pointer
                    // is undefined.
                    ASSERT_NE(expected, nullptr) << term;
                    EXPECT_EQ(withParameters(capability, first, second), expected)
                        << term << " " << capability << " " << first << " " << second;
                    ++compared;
                }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no terminfo entries installed";
}

// An environment variable set while it lives, then put back as it was.
class ScopedVariable {
public:
    // The body has to use name_, since name has been moved from by then.
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* before = std::getenv(name_.c_str())) before_ = before;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() {
        // The optional tells an unset variable from one set to an empty string: the first is unset
        // again, the second gets its empty value back.
        if (before_) {
            setenv(name_.c_str(), before_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, perhaps after someone else had changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

// Turns a terminfo short name into the member that holds it. Any name not listed falls through to
// the scroll region, so a new capability among the string-parameter cases needs its own line here.
std::string TerminalCapabilities::*memberOf(const std::string& capability) {
    if (capability == "cup") return &TerminalCapabilities::cursorAddress;
    if (capability == "cub") return &TerminalCapabilities::cursorLeftBy;
    if (capability == "cuf") return &TerminalCapabilities::cursorRightBy;
    if (capability == "dch") return &TerminalCapabilities::deleteCharacters;
    if (capability == "ich") return &TerminalCapabilities::insertCharacters;
    return &TerminalCapabilities::scrollRegion;  // csr
}

// The test terminal gives every formatted capability in its plain ANSI form, so an entry
// read whole with one of them replaced by that form is the test terminal's own entry.
TEST(Terminfo, ACapabilityTakingAStringIsReplacedByItsAnsiFormInEitherDatabaseSetting) {
    if (!ticInstalled()) GTEST_SKIP() << "no tic to compile the entries";
    TerminfoDatabase database;
    ASSERT_TRUE(database.compile(testTerminalSource("bitrate-plain"))) << database.complaint;
    // Each broken entry differs from the plain one in a single capability, so a mismatch below
    // points to that one.
    for (const StringParameterCapability& broken : stringParameterCapabilities()) {
        ASSERT_TRUE(
            database.compile(testTerminalSource(broken.entryName, broken.capability, broken.value)))
            << database.complaint;
    }
    // "%%s" is a percent sign and an s: no parameter at all.
    ASSERT_TRUE(
        database.compile(testTerminalSource("bitrate-percent-s", "cup", "\\E[%i%p1%d;%p2%dH%%s")));
    // TERMINFO names one place to look, TERMINFO_DIRS a list of them; the replacement must work
    // whichever way the entry was found.
    for (const char* variable : {"TERMINFO", "TERMINFO_DIRS"}) {
        SCOPED_TRACE(variable);
        // Lives for one pass of the loop, so TERMINFO is put back before TERMINFO_DIRS is tried.
        const ScopedVariable named(variable, database.path());
        const TerminfoEntry plain = loadTerminfo("bitrate-plain");
        // The fallback set has no key strings, so this key proves the entry was really found.
        // Without it, the comparisons below could pass on fallbacks alone.
        ASSERT_EQ(plain.keyStrings.count("kcuu1"), 1u) << "the test terminal's entry is read";
        const TerminalCapabilities ansi = ansiCapabilities();
        for (const StringParameterCapability& broken : stringParameterCapabilities()) {
            const TerminfoEntry entry = loadTerminfo(broken.entryName.c_str());
            // Only the broken capability is replaced: everything else, key strings included, must
            // match the plain entry, so the entry as a whole is not thrown away.
            EXPECT_EQ(entry.capabilities, plain.capabilities) << broken.value;
            EXPECT_EQ(entry.capabilities.*memberOf(broken.capability),
                      ansi.*memberOf(broken.capability));
            EXPECT_EQ(entry.keyStrings, plain.keyStrings);
        }
        // A search for "%s" alone would wrongly match the end of "%%s" and replace this address.
        EXPECT_EQ(loadTerminfo("bitrate-percent-s").capabilities.cursorAddress,
                  "\x1b[%i%p1%d;%p2%dH%%s");
    }
}

// A compiled entry that the terminal library finds corrupt is no entry: the plain ANSI set.
TEST(Terminfo, ACorruptCompiledEntryIsNoEntry) {
    if (!ticInstalled()) GTEST_SKIP() << "no tic to compile the entries";
    TerminfoDatabase database;
    ASSERT_TRUE(database.compile(testTerminalSource("bitrate-plain"))) << database.complaint;
    const std::string good = database.compiled("bitrate-plain");
    ASSERT_GT(good.size(), 12u);
    // All but the empty one are made from a good entry. The cuts end early, at 6 bytes, at half
    // and at one byte short, while the wrong-magic one keeps its length and differs only in its
    // first two bytes.
    const std::pair<const char*, std::string> corrupt[] = {
        {"bitrate-empty", ""},
        {"bitrate-header-cut", good.substr(0, 6)},
        {"bitrate-strings-cut", good.substr(0, good.size() / 2)},
        {"bitrate-last-byte-cut", good.substr(0, good.size() - 1)},
        {"bitrate-wrong-magic", std::string("\x1a\x02") + good.substr(2)},
    };
    const ScopedVariable named("TERMINFO", database.path());
    // The good entry loads with its one key string, so the database is in use and the empty key
    // strings below come from the corruption.
    ASSERT_EQ(loadTerminfo("bitrate-plain").keyStrings.size(), 1u);
    for (const auto& [name, bytes] : corrupt) {
        // The bytes are written as they are, without going through tic, so the damage reaches the
        // library intact.
        database.writeCompiled(name, bytes);
        const TerminfoEntry entry = loadTerminfo(name);
        EXPECT_EQ(entry.capabilities, ansiCapabilities()) << name;
        EXPECT_TRUE(entry.keyStrings.empty()) << name;
    }
}

}  // namespace
}  // namespace bitrate
