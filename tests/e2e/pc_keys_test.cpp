// The PC's own keys through the progressive keyboard protocol, in a terminal that speaks it
// as the harness plays one: the flags pushed once it answers, popped before every wait that
// hands its key on and at every ending; Ctrl+Pause, Ctrl+PrtSc and Ctrl+NumLock acting as
// on the PC. And the terminals that do not speak it, which get the query and nothing more.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/pty_session.h"

namespace bitrate {
namespace {

// The log of a run that pushed its flags once and popped them once.
constexpr std::string_view pushedAndPopped = "?u >29 < ";

PtyOptions protocolTerminal() { return PtyOptions().withKeyboardProtocol(); }

// What such a terminal sends, with our flags, for typed text: each key as CSI code ;
// modifiers ; text u, Enter as CSI 13 u.
std::string typedKeys(std::string_view text) {
    std::string bytes;
    for (const char c : text) {
        const auto code = [](int value) { return std::to_string(value); };
        if (c == '\r') {
            bytes += "\x1b[13u";
        } else if (c == '&') {  // Shift+7
            bytes += "\x1b[55;2;38u";
        } else if (c >= 'A' && c <= 'Z') {
            bytes += "\x1b[" + code(c - 'A' + 'a') + ";2;" + code(c) + "u";
        } else {
            bytes += "\x1b[" + code(c) + ";;" + code(c) + "u";
        }
    }
    return bytes;
}

// At the first prompt with the terminal's answer taken and the flags pushed.
bool logReads(PtySession& session, std::string_view log) {
    return session.waitFor([log](const PtySession& s) { return s.keyFlagLog() == log; });
}

// The answer to the query may reach the program only after it has started waiting at the
// first prompt, so the push is waited for, not read at once.
::testing::AssertionResult atFirstPromptWithFlags(PtySession& session) {
    if (!waitForText(session, "Hours:") || !session.waitUntilWaitingForKey())
        return ::testing::AssertionFailure() << "no first prompt";
    if (!logReads(session, "?u >29 "))
        return ::testing::AssertionFailure() << "log \"" << session.keyFlagLog() << "\"";
    return ::testing::AssertionSuccess();
}

TEST(PcKeys, TypedTextArrivesAsTypedAndTheFlagsLeaveBeforeThePause) {
    PtySession session(protocolTerminal());
    ASSERT_TRUE(atFirstPromptWithFlags(session));
    session.send(typedKeys("&H1\r30\r0\r128\r700\r"));
    ASSERT_TRUE(waitForText(session, "DIVX video bitrate should be: 933kbps"));
    EXPECT_TRUE(waitForText(session, "Hours: &H1"));
    ASSERT_TRUE(logReads(session, pushedAndPopped)) << session.keyFlagLog();
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_TRUE(session.keyFlagStack().empty());
    session.send("q");  // in the terminal's ordinary form again
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.keyFlagLog(), pushedAndPopped);
    EXPECT_EQ(session.takeUnreadInput(), "q") << "the key that ended the pause is kept";
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// Every ending pops the flags, once: a report and a break after the return prompt, where
// the flags still hold, signals from outside, a stop and its continuation, a fault.
TEST(PcKeys, EveryEndingPopsTheFlags) {
    struct Ending {
        std::string name;
        std::function<void(PtySession&)> end;
        std::vector<ExitStatus> statuses;
        std::string log;
    };
    const auto returnPrompt = [](PtySession& session) {
        ASSERT_TRUE(waitForText(session, "Hit any key to return to system"));
        ASSERT_TRUE(session.waitUntilWaitingForKey());
        EXPECT_EQ(session.keyFlagLog(), "?u >29 ") << "the return prompt keeps them";
        session.send(typedKeys("k"));
    };
    const std::vector<Ending> endings = {
        {"a report",
         [&](PtySession& session) {
             session.send(typedKeys("0\r0\r0\r128\r700\r"));
             ASSERT_TRUE(waitForText(session, "Division by zero in module BITRATE"));
             returnPrompt(session);
         },
         {exitedWith(1)},
         std::string(pushedAndPopped)},
        {"Ctrl+Pause, the break",
         [&](PtySession& session) {
             session.send(typedKeys("12") + "\x1b[57362;5u");
             ASSERT_TRUE(waitForText(session, "Hours: 12*Break*"));
             returnPrompt(session);
         },
         {exitedWith(130)},
         std::string(pushedAndPopped)},
        {"SIGTERM",
         [](PtySession& session) { session.sendSignal(SIGTERM); },
         {killedBy(SIGTERM)},
         std::string(pushedAndPopped)},
        {"SIGTSTP and SIGCONT",
         [](PtySession& session) {
             session.sendSignal(SIGTSTP);
             ASSERT_TRUE(session.waitFor([](const PtySession& s) { return s.stopped(); }));
             // Seen stopped before its last output is taken in: the pop, written before the
             // stop, is waited for (a pop only on continuing never comes while it is stopped).
             EXPECT_TRUE(logReads(session, pushedAndPopped))
                 << "popped for the shell: " << session.keyFlagLog();
             session.sendSignal(SIGCONT);
             ASSERT_TRUE(logReads(session, "?u >29 < >29 ")) << session.keyFlagLog();
             ASSERT_TRUE(session.waitUntilWaitingForKey());
             session.sendSignal(SIGHUP);
         },
         {killedBy(SIGHUP)},
         "?u >29 < >29 < "},
        // Sent, as a fault of the program would come; the address sanitizer, whose handler
        // comes after ours, ends the run by its report.
        {"a fatal signal",
         [](PtySession& session) { session.sendSignal(SIGSEGV); },
         {killedBy(SIGSEGV), exitedWith(1)},
         std::string(pushedAndPopped)},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        PtySession session(protocolTerminal());
        ASSERT_TRUE(atFirstPromptWithFlags(session));
        ending.end(session);
        const ExitStatus status = session.waitForExit();
        EXPECT_NE(std::find(ending.statuses.begin(), ending.statuses.end(), status),
                  ending.statuses.end())
            << describe(status);
        EXPECT_EQ(session.keyFlagLog(), ending.log);
        EXPECT_TRUE(session.keyFlagStack().empty());
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    }
}

TEST(PcKeys, CtrlPrintScreenEchoesToThePrinter) {
    char path[] = "/tmp/bitrate-printer-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    close(file);
    PtySession session(protocolTerminal().withEnvironment(
        withEntries(defaultEnvironment(), {std::string("BITRATE_PRINTER=") + path})));
    ASSERT_TRUE(atFirstPromptWithFlags(session));
    session.send("\x1b[57361;5u" + typedKeys("1\r"));
    ASSERT_TRUE(waitForText(session, "Minutes:"));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_EQ(session.bellCount(), 1) << "the key itself is refused";
    session.send("\x1b[57361;5u" + typedKeys("2\r"));  // off again
    ASSERT_TRUE(waitForText(session, "Seconds:"));
    session.sendSignal(SIGTERM);
    EXPECT_EQ(session.waitForExit(), killedBy(SIGTERM));
    std::ifstream printed(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), "1\r\nMinutes: ");
    std::remove(path);
}

// The keys that do nothing during the pause: Ins, Caps Lock, Num Lock, Scroll Lock, Alt,
// Ctrl+Break; and Shift and Ctrl alone. The key that ends it is dropped.
TEST(PcKeys, CtrlNumLockPausesUntilAKeyThatEndsIt) {
    PtySession session(protocolTerminal());
    ASSERT_TRUE(atFirstPromptWithFlags(session));
    session.send(typedKeys("1"));
    ASSERT_TRUE(waitForText(session, "Hours: 1"));
    session.send("\x1b[57360;5u");
    session.send(
        "\x1b[2~\x1b[57358u\x1b[57360;129u\x1b[57359u\x1b[57443;3u\x1b[57362;5u\x1b[57441;2u"
        "\x1b[57442;5u");
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_EQ(session.screen()[4], "Hours: 1") << "no break, nothing typed";
    session.send(typedKeys("a2"));
    ASSERT_TRUE(waitForText(session, "Hours: 12"));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_EQ(session.cursorShape(), TerminalCursorShape::underline) << "Ins did nothing";
    EXPECT_EQ(session.bellCount(), 0);
    session.send(typedKeys("\r"));
    EXPECT_TRUE(waitForText(session, "Minutes:"));
    session.sendSignal(SIGTERM);
    EXPECT_EQ(session.waitForExit(), killedBy(SIGTERM));
}

// libvterm answers the device attributes alone: the query once, and no flags ever.
TEST(PcKeys, ATerminalThatDoesNotSpeakTheProtocolGetsOnlyTheQuery) {
    PtySession session;
    ASSERT_TRUE(waitForText(session, "Hours:"));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_EQ(session.keyFlagLog(), "?u ");
    session.send("1\r30\r0\r128\r700\r");
    ASSERT_TRUE(waitForText(session, "DIVX video bitrate should be: 933kbps"));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    session.send("q");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.keyFlagLog(), "?u ");
    EXPECT_EQ(session.takeUnreadInput(), "q") << "no answer left for the shell";
}

// How the terminal answers the query in the tests of the final pause.
enum class Answering { never, late, atOnce };

struct KeyInThePause {
    std::string name;
    Answering answering;
    int milliseconds;  // into the pause
    std::string key;   // its bytes
};

void PrintTo(const KeyInThePause& row, std::ostream* out) { *out << row.name; }

class FinalPause : public ::testing::TestWithParam<KeyInThePause> {};

// The answers typed ahead take the run to its final pause at once, before the terminal's
// answers to the query can have been read: they are still to come as the pause begins, or
// already waiting behind the typed answers. A key pressed at any moment of the pause ends it
// at once and reaches the next reader, however late the terminal answers or if it never does.
// One run to its final pause and the key: how long the key took to end it, from its sending
// to the terminal's settings put back.
void endThePauseWithTheKey(const KeyInThePause& row, std::chrono::steady_clock::duration& took) {
    using Clock = std::chrono::steady_clock;
    PtyOptions options = protocolTerminal().withTypedAhead("1\r30\r0\r128\r700\r");
    if (row.answering != Answering::atOnce) options.withAnswersHeld();
    PtySession session(options);
    const std::string& key = row.key;
    ASSERT_TRUE(waitForText(session, "DIVX video bitrate should be: 933kbps"));
    session.pause(std::chrono::milliseconds(row.milliseconds));
    ASSERT_TRUE(session.running()) << "the pause ended before the key";
    const Clock::time_point pressed = Clock::now();
    session.send(key);
    // The terminal's settings go back as soon as the pause is over.
    ASSERT_TRUE(session.waitFor([](const PtySession& s) {
        return !s.running() || s.settingsNow() == s.settingsAtStart();
    }));
    took = Clock::now() - pressed;
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    if (row.answering == Answering::late) session.releaseAnswers();
    const std::string unread = session.takeUnreadInput();
    EXPECT_EQ(unread.substr(0, key.size()), key) << "the key comes first";
    if (row.answering == Answering::late) {
        EXPECT_NE(unread.find("\x1b[?0u", key.size()), std::string::npos)
            << "an answer that comes after the run goes on to the shell behind the key";
    } else {
        EXPECT_EQ(unread, key) << "no answer left for the shell";
    }
    EXPECT_EQ(session.keyFlagLog(), "?u ") << "no flags pushed for the pause";
}

// The answers typed ahead take the run to its final pause at once, before the terminal's
// answers to the query can have been read: they are still to come as the pause begins, or
// already waiting behind the typed answers. A key pressed at any moment of the pause ends it
// at once and reaches the next reader, however late the terminal answers or if it never does.
// The time to the end is the scheduler's as well as the run's: on a loaded machine (a
// sanitizer build on two cores) one run can be late through no fault of its own, so a late
// one is run again, three runs in all; a pause that waits for the answers or sits out its
// time is late in every run.
TEST_P(FinalPause, AKeyEndsItAtOnceAndReachesTheNextReader) {
    using namespace std::chrono_literals;
    for (int run = 1;; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::chrono::steady_clock::duration took{};
        endThePauseWithTheKey(GetParam(), took);
        if (HasFatalFailure()) return;
        if (took < 50ms || run == 3) {
            EXPECT_LT(took, 50ms);
            return;
        }
    }
}

std::vector<KeyInThePause> keysInThePause() {
    const struct {
        const char* name;
        Answering answering;
    } terminals[] = {
        {"NeverAnswering", Answering::never},
        {"AnsweringLate", Answering::late},
        {"AnsweringAtOnce", Answering::atOnce},
    };
    const struct {
        const char* name;
        int milliseconds;
        const char* key;
    } keys[] = {
        {"LetterAt0ms", 0, "q"},
        {"EscAt100ms", 100, "\x1b"},
        {"UpAt300ms", 300, "\x1b[A"},
        {"LetterAt600ms", 600, "q"},
    };
    std::vector<KeyInThePause> rows;
    for (const auto& terminal : terminals)
        for (const auto& key : keys)
            rows.push_back({std::string(terminal.name) + "_" + key.name, terminal.answering,
                            key.milliseconds, key.key});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Keys, FinalPause, ::testing::ValuesIn(keysInThePause()),
                         [](const auto& row) { return row.param.name; });

TEST(PcKeys, PlainTextAndRedirectedRunsSendNoQuery) {
    const std::vector<std::pair<std::string, PtyOptions>> runs = {
        {"TERM=dumb",
         protocolTerminal().withEnvironment(withEntries(defaultEnvironment(), {"TERM=dumb"}))},
        {"standard output a file", protocolTerminal().withStandardOutput(PtyHandle::file)},
        {"standard input a file",
         protocolTerminal().withStandardInput(PtyHandle::file, "1\n30\n0\n128\n700\n")},
    };
    for (const auto& [name, options] : runs) {
        SCOPED_TRACE(name);
        PtySession session(options);
        if (options.input == PtyHandle::terminal) {
            ASSERT_TRUE(session.waitUntilWaitingForKey());
            session.send("1\r30\r0\r128\r700\r");
        }
        session.sendSignal(SIGTERM);
        session.waitForExit();
        EXPECT_EQ(session.keyFlagLog(), "");
    }
}

}  // namespace
}  // namespace bitrate
