// The built program in hostile environments, one table: signals from outside in every
// state that can last (input streaming in, output that cannot go out, the pause, the return
// prompt, a printer that takes nothing), a printer nobody reads, an address space too small,
// terminals too large or too small, keys typed ahead, input without its last line end; and
// tables of standard handles closed at the start and of terminfo entries that are not what
// they seem.
// Each ending is checked for its exit status, its time and the terminal's settings.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/redirected_run.h"
#include "support/terminfo_database.h"

namespace bitrate {
namespace {

using namespace std::chrono_literals;

// A signal is acted on within 100 ms; a second leaves room for a loaded machine.
constexpr auto signalPatience = 1s;

// A FIFO as the printer (BITRATE_PRINTER), with or without a reader that never reads. The
// reader's FIFO holds one page, so that printer echo fills it soon.
// A FIFO that has room for fewer bytes than this takes no more of the printer's lines.
constexpr int printerSlack = 16;

struct FifoPrinter {
    std::string folder;
    std::string path;
    int reader = -1;

    explicit FifoPrinter(bool withReader) {
        char name[] = "/tmp/bitrate-printer-XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
        folder = name;
        path = folder + "/lp";
        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        if (withReader) {
            reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            fcntl(reader, F_SETPIPE_SZ, 4096);
        }
    }
    ~FifoPrinter() {
        if (reader >= 0) close(reader);
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    FifoPrinter(const FifoPrinter&) = delete;
    FifoPrinter& operator=(const FifoPrinter&) = delete;
};

// Where a run is when something is done to it.
struct Setting {
    PtyOptions options;
    bool needsPrinter = false;  // BITRATE_PRINTER names a FIFO
    bool printerIsRead = true;  // the FIFO has a reader (which never reads)
    // Brings the run where it is to be; false when it did not get there.
    std::function<bool(PtySession&, const FifoPrinter*)> reach;
};

bool atFirstPrompt(PtySession& session) {
    return session.waitFor([](const PtySession& s) {
        return s.screen().size() > 4 && s.screen()[4].rfind("Hours:", 0) == 0;
    });
}

Setting inputStreaming() {
    // /dev/zero: a line of FE characters that fills up, then a beep for every further byte.
    return {PtyOptions().withStandardInput(PtyHandle::zeros), false, true,
            [](PtySession& session, const FifoPrinter*) {
                return session.waitFor([](const PtySession& s) { return s.bellCount() > 0; });
            }};
}

Setting outputBlocked() {
    return {
        PtyOptions().withStandardInput(PtyHandle::zeros).withStandardOutput(PtyHandle::unreadPipe),
        false, true, [](PtySession& session, const FifoPrinter*) {
            return session.waitFor([](const PtySession& s) { return s.standardOutputPipeFull(); });
        }};
}

Setting thePause() {
    return {PtyOptions(), false, true, [](PtySession& session, const FifoPrinter*) {
                if (!atFirstPrompt(session)) return false;
                session.send("1\r30\r0\r128\r700\r");
                return waitForText(session, "DIVX video bitrate should be: 933kbps");
            }};
}

Setting theReturnPrompt() {
    return {PtyOptions(), false, true, [](PtySession& session, const FifoPrinter*) {
                if (!atFirstPrompt(session)) return false;
                session.send("0\r0\r0\r128\r700\r");
                return waitForText(session, "Hit any key to return to system") &&
                       session.waitUntilWaitingForKey();
            }};
}

Setting aPrinterThatTakesNothing() {
    return {PtyOptions(), true, true, [](PtySession& session, const FifoPrinter* printer) {
                if (!atFirstPrompt(session)) return false;
                session.send(session.characterBytes('p', alt));
                // Rejected lines, each copied to the printer, until its FIFO is full.
                const std::string line = std::string(200, 'x') + "\r";
                for (int lines = 0; lines < 100; ++lines) {
                    if (pipeFull(printer->reader, printerSlack)) return true;
                    session.send(line);
                    session.waitFor([&](const PtySession& s) {
                        return pipeFull(printer->reader, printerSlack) || s.inputQueueLength() == 0;
                    });
                }
                return false;
            }};
}

// The dialogue answered by `answers` (typed once it asks; none: it has them already), its
// result shown, and its pause ended by a key.
Setting answeredDialogue(PtyOptions options, std::string answers = "") {
    return {std::move(options), false, true, [answers](PtySession& session, const FifoPrinter*) {
                if (!answers.empty()) session.send(answers);
                if (!waitForText(session, "DIVX video bitrate should be: 933kbps")) return false;
                // A key that comes before the pause waits would be type-ahead to it.
                if (!session.waitUntilWaitingForKey()) return false;
                session.send("q");
                return true;
            }};
}

struct Hostile {
    std::string name;
    std::function<Setting()> setting;
    int signal = 0;  // sent once the setting is reached; 0: none
    ExitStatus expected;
    // What else must hold once the run has ended; may be empty.
    std::function<void(PtySession&)> check;
};

std::string signalName(int signal) {
    if (signal == SIGRTMIN) return "RTMIN";
    if (signal == SIGRTMAX) return "RTMAX";
    if (signal > SIGRTMIN && signal < SIGRTMAX) return "RTMIN" + std::to_string(signal - SIGRTMIN);
    return sigabbrev_np(signal);
}

std::vector<Hostile> hostileTable() {
    std::vector<Hostile> table;
    const struct {
        const char* name;
        Setting (*setting)();
    } longStates[] = {
        {"InputStreaming", inputStreaming},
        {"OutputBlocked", outputBlocked},
        {"ThePause", thePause},
        {"TheReturnPrompt", theReturnPrompt},
        {"PrinterBlocked", aPrinterThatTakesNothing},
    };
    for (const auto& state : longStates) {
        for (const int signal :
             {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, int(SIGRTMIN), int(SIGRTMAX)}) {
            table.push_back({state.name + std::string("_") + signalName(signal),
                             state.setting,
                             signal,
                             killedBy(signal),
                             {}});
        }
    }
    for (const int signal : {SIGALRM, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,
                             SIGSTKFLT, SIGIO, int(SIGRTMIN) + 1}) {
        table.push_back({std::string("ThePause_") + signalName(signal),
                         thePause,
                         signal,
                         killedBy(signal),
                         {}});
    }
    // A fault of the program itself: its settings go back, then the fault ends it as it would
    // have. Under the address sanitizer, whose handlers come next, its report ends the run.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
#if defined(__SANITIZE_ADDRESS__)
        const bool sanitizerReports = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
#else
        const bool sanitizerReports = false;
#endif
        table.push_back({std::string("ThePause_") + signalName(signal),
                         thePause,
                         signal,
                         sanitizerReports ? exitedWith(1) : killedBy(signal),
                         {}});
    }
    table.push_back({"AFifoPrinterWithNoReaderIsUnavailable",
                     [] {
                         Setting setting{PtyOptions(), true, false,
                                         [](PtySession& session, const FifoPrinter*) {
                                             if (!atFirstPrompt(session)) return false;
                                             session.send(session.characterBytes('p', alt));
                                             session.send("1\r");
                                             if (!waitForText(session, "Hit any key")) return false;
                                             session.send("k");
                                             return true;
                                         }};
                         return setting;
                     },
                     0, exitedWith(1),
                     [](PtySession& session) {
                         EXPECT_TRUE(waitForText(session, "Device unavailable in module BITRATE"));
                     }});
    // Terminals and input that are not what they seem, each ending as a run should.
    const std::string film = "1\r30\r0\r128\r700\r";
    table.push_back(
        {"AHugeTerminalIsTakenAsTheLargestScreen",
         [film] { return answeredDialogue(PtyOptions().withReportedSize(46341, 46341), film); },
         0,
         exitedWith(0),
         {}});
    table.push_back(
        {"ATinyTerminalGetsTheTextInOrder",
         [film] { return answeredDialogue(PtyOptions().withSize(2, 80), film); }, 0, exitedWith(0),
         [](PtySession& session) { EXPECT_EQ(session.output().find('\x1b'), std::string::npos); }});
    table.push_back({"KeysTypedAheadKeepTheirEnter",
                     [film] { return answeredDialogue(PtyOptions().withTypedAhead(film)); }, 0,
                     exitedWith(0),
                     [](PtySession& session) {
                         EXPECT_TRUE(waitForText(session, "Minutes: 30"));
                         EXPECT_TRUE(waitForText(session, "Desired filesize (megabytes): 700"));
                     }});
    table.push_back({"ALastLineWithoutALineEndIsAnAnswer",
                     [] {
                         return answeredDialogue(
                             PtyOptions().withStandardInput(PtyHandle::file, "1\n30\n0\n128\n700"));
                     },
                     0,
                     exitedWith(0),
                     {}});
    return table;
}

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

class HostileEnvironment : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileEnvironment, EndsAsItShouldAndGivesTheTerminalBack) {
    const Hostile& hostile = GetParam();
    if (hostile.signal == SIGRTMAX && !child::emulator().empty())
        GTEST_SKIP() << "the emulator keeps the last real-time signal for itself: none to send";
    Setting setting = hostile.setting();
    std::unique_ptr<FifoPrinter> printer;
    if (setting.needsPrinter) {
        printer = std::make_unique<FifoPrinter>(setting.printerIsRead);
        setting.options.environment =
            withEntries(setting.options.environment, {"BITRATE_PRINTER=" + printer->path});
    }
    PtySession session(setting.options);
    ASSERT_TRUE(setting.reach(session, printer.get())) << "the run did not get there";
    if (hostile.signal != 0) {
        session.sendSignal(hostile.signal);
        EXPECT_EQ(session.waitForExit(signalPatience), hostile.expected);
    } else {
        EXPECT_EQ(session.waitForExit(), hostile.expected);
    }
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    if (hostile.check) hostile.check(session);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileEnvironment, ::testing::ValuesIn(hostileTable()),
                         [](const auto& row) { return row.param.name; });

// The time the program has run on a processor, and how often it gave the processor up to
// wait, from /proc.
struct ProcessorUse {
    std::chrono::nanoseconds running{};
    long waits = 0;
};

ProcessorUse processorUse(pid_t pid) {
    ProcessorUse use;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream schedule(proc + "/schedstat");
    long long nanoseconds = 0;
    schedule >> nanoseconds;
    use.running = std::chrono::nanoseconds(nanoseconds);
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            use.waits = std::stol(line.substr(line.find(':') + 1));
    }
    return use;
}

// SIGHUP ignored, as under nohup, and the terminal closed in the final pause: the run sleeps
// out the pause instead of polling the dead terminal (it did some 2,000 times a second), in
// each way the pause watches it: for a key, beside keys typed ahead of it (the count looked
// at every 20 ms), and while the keyboard protocol's answers may still come, where answers
// typed ahead reach the pause before any.
TEST(HostileEnvironment, ATerminalClosedInThePauseWithSigHupIgnoredIsNotPolled) {
    const std::string film = "1\r30\r0\r128\r700\r";
    const struct {
        const char* name;
        PtyOptions options;
        std::string answers;  // typed once the first prompt is shown
    } cases[] = {
        {"a key watched for", PtyOptions(), film},
        {"a key typed ahead", PtyOptions().withTypedAhead(film + "x"), ""},
        {"the answers awaited", PtyOptions().withAnswersHeld().withTypedAhead(film), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions options = c.options;
        PtySession session(options.withSignalIgnored(SIGHUP));
        if (!c.answers.empty()) {
            ASSERT_TRUE(atFirstPrompt(session));
            session.send(c.answers);
        }
        ASSERT_TRUE(waitForText(session, "DIVX video bitrate should be: 933kbps"));
        session.hangUp();
        session.pause(50ms);  // finding the terminal gone takes a wake-up or two
        const ProcessorUse before = processorUse(session.pid());
        session.pause(400ms);
        const ProcessorUse after = processorUse(session.pid());
        EXPECT_TRUE(session.running()) << "the pause waits out its time";
        EXPECT_LT(after.running - before.running, 10ms);
        EXPECT_LE(after.waits - before.waits, 1);
        session.sendSignal(SIGTERM);
        EXPECT_EQ(session.waitForExit(signalPatience), killedBy(SIGTERM));
    }
}

// A standard handle closed at the start (`<&-`, `>&-`, `2>&-`), in a terminal or with none
// (setsid): the run never takes its own pipe or terminal for it, so it ends as a failed read
// or write of that handle, at once. With standard error closed nothing is written anywhere,
// yet the status tells.
struct ClosedEnding {
    ExitStatus status;
    std::string shown;  // on the terminal, or in standard output or error; "": no message
};

struct ClosedHandles {
    std::string name;
    std::vector<int> closed;
    std::vector<std::string> arguments;  // none: the dialogue
    // In the terminal the dialogue is answered as it asks and its pause ended by a key;
    // without one its answers on standard input are a film of no length, so that it ends by
    // a report, with no pause.
    ClosedEnding inTerminal;
    ClosedEnding withoutTerminal;
};

std::vector<ClosedHandles> closedHandlesTable() {
    const std::vector<std::string> answer = {"1:30:00", "128", "700"};
    const ClosedEnding pastEnd{exitedWith(1), "Input past end of file"};
    const ClosedEnding notWritten{exitedWith(1), "Bad file descriptor"};
    const ClosedEnding silentFailure{exitedWith(1), ""};
    const ClosedEnding answered{exitedWith(0), "933"};
    return {
        {"Input_Dialogue", {0}, {}, pastEnd, pastEnd},
        {"Output_Dialogue", {1}, {}, notWritten, notWritten},
        {"Errors_Dialogue",
         {2},
         {},
         {exitedWith(0), "933kbps"},
         {exitedWith(1), "Division by zero"}},
        {"OutputAndErrors_Dialogue", {1, 2}, {}, silentFailure, silentFailure},
        {"All_Dialogue", {0, 1, 2}, {}, silentFailure, silentFailure},
        {"Input_Answer", {0}, answer, answered, answered},
        {"Output_Answer", {1}, answer, notWritten, notWritten},
        {"Errors_Answer", {2}, answer, answered, answered},
        {"OutputAndErrors_Answer", {1, 2}, answer, silentFailure, silentFailure},
        {"Errors_UnknownOption",
         {2},
         {"--no-such-option"},
         {exitedWith(2), ""},
         {exitedWith(2), ""}},
    };
}

void PrintTo(const ClosedHandles& c, std::ostream* out) { *out << c.name; }

class ClosedAtTheStart : public ::testing::TestWithParam<ClosedHandles> {
protected:
    bool isClosed(int fd) const {
        const std::vector<int>& closed = GetParam().closed;
        return std::find(closed.begin(), closed.end(), fd) != closed.end();
    }
    // With standard error closed, a message would have gone to a descriptor the run opened.
    void expectShown(const ClosedEnding& ending, const std::string& everything) const {
        if (!ending.shown.empty()) {
            EXPECT_NE(everything.find(ending.shown), std::string::npos) << everything;
        }
        if (isClosed(2)) {
            EXPECT_EQ(everything.find("bitrate:"), std::string::npos) << everything;
        }
    }
};

TEST_P(ClosedAtTheStart, InATerminalEndsAsThatHandleFailsAndGivesTheTerminalBack) {
    const ClosedHandles& c = GetParam();
    const auto handle = [&](int fd) {
        return isClosed(fd) ? PtyHandle::closed : PtyHandle::terminal;
    };
    PtySession session(PtyOptions()
                           .withArguments(c.arguments)
                           .withStandardInput(handle(0))
                           .withStandardOutput(handle(1))
                           .withStandardError(handle(2)));
    if (c.arguments.empty() && !isClosed(0) && atFirstPrompt(session)) {
        session.send("1\r30\r0\r128\r700\r");
        if (waitForText(session, "DIVX video bitrate should be: 933kbps") &&
            session.waitUntilWaitingForKey())
            session.send("q");
    }
    EXPECT_EQ(session.waitForExit(), c.inTerminal.status);
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    expectShown(c.inTerminal, session.output());
}

TEST_P(ClosedAtTheStart, WithoutATerminalEndsAsThatHandleFails) {
    const ClosedHandles& c = GetParam();
    RedirectedOptions options = RedirectedOptions().withArguments(c.arguments);
    options.withInput("0\n0\n0\n128\n700\n", isClosed(0) ? InputFrom::closed : InputFrom::file);
    if (isClosed(1)) options.withOutputTo(OutputTo::closed);
    if (isClosed(2)) options.withErrorsClosed();
    const RedirectedResult result = runRedirected(options);
    EXPECT_EQ(result.status, c.withoutTerminal.status);
    expectShown(c.withoutTerminal, result.output + result.errors);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedAtTheStart, ::testing::ValuesIn(closedHandlesTable()),
                         [](const auto& row) { return row.param.name; });

// A terminfo entry that tic takes but whose formatted capability takes a string parameter,
// or a compiled entry that is corrupt, named in TERMINFO or TERMINFO_DIRS: the dialogue runs
// as on a terminal of plain ANSI sequences (for that capability, or for the whole of a
// corrupt entry), every line where it belongs.
struct OddEntry {
    std::string name;  // the terminal's name, TERM
    std::string variable;
    // Puts the entry into the database; false when it could not.
    std::function<bool(TerminfoDatabase&, const std::string& name)> make;
};

std::vector<OddEntry> oddEntries() {
    std::vector<OddEntry> table;
    for (const StringParameterCapability& broken : stringParameterCapabilities()) {
        for (const char* variable : {"TERMINFO", "TERMINFO_DIRS"}) {
            table.push_back({broken.entryName, variable,
                             [broken](TerminfoDatabase& database, const std::string& name) {
                                 return database.compile(
                                     testTerminalSource(name, broken.capability, broken.value));
                             }});
        }
    }
    const auto corrupted = [](std::string (*cut)(const std::string&)) {
        return [cut](TerminfoDatabase& database, const std::string& name) {
            if (!database.compile(testTerminalSource("bitrate-plain"))) return false;
            database.writeCompiled(name, cut(database.compiled("bitrate-plain")));
            return true;
        };
    };
    table.push_back({"bitrate-cut", "TERMINFO",
                     corrupted([](const std::string& good) { return good.substr(0, 40); })});
    table.push_back({"bitrate-wrong-magic", "TERMINFO_DIRS", corrupted([](const std::string& good) {
                         return "\x1a\x02" + good.substr(2);
                     })});
    return table;
}

void PrintTo(const OddEntry& entry, std::ostream* out) { *out << entry.name; }

class OddTerminfoEntry : public ::testing::TestWithParam<OddEntry> {};

TEST_P(OddTerminfoEntry, NeverCrashesTheRunAndLeavesEveryLineInPlace) {
    const OddEntry& odd = GetParam();
    if (!ticInstalled()) GTEST_SKIP() << "no tic to compile the entries";
    TerminfoDatabase database;
    ASSERT_TRUE(odd.make(database, odd.name)) << database.complaint;
    // A terminal of 12 rows, so that the dialogue scrolls.
    PtySession session(PtyOptions().withSize(12, 80).withEnvironment(withEntries(
        defaultEnvironment(), {"TERM=" + odd.name, odd.variable + "=" + database.path()})));
    ASSERT_TRUE(atFirstPrompt(session)) << session.output();
    // Typed with the cursor moved back, two characters inserted before a long tail and two
    // deleted from before one, each pair in one write, so that the terminal's own insertion
    // and deletion are the shortest way to show them.
    const std::string tail = "." + std::string(30, '0');
    session.send("1\r30\r0\r1" + tail);
    session.press(Key::home);
    session.press(Key::right);
    session.press(Key::insert);
    session.send("28");
    session.press(Key::insert);
    session.send("\r7xx00" + tail);
    session.press(Key::home);
    session.press(Key::right);
    session.send(session.keyBytes(Key::del) + session.keyBytes(Key::del) + "\r");
    EXPECT_TRUE(session.waitForScreen({"Minutes: 30", "Seconds: 0", "", "Audio",
                                       "Bitrate (kilobits/sec): 128" + tail, "", "Output",
                                       "Desired filesize (megabytes): 700" + tail, "",
                                       "DIVX video bitrate should be: 933kbps", "‸"}));
    if (session.waitUntilWaitingForKey()) session.send("q");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

INSTANTIATE_TEST_SUITE_P(Table, OddTerminfoEntry, ::testing::ValuesIn(oddEntries()),
                         [](const auto& row) {
                             std::string name = row.param.name + "_" + row.param.variable;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// Memory runs out at every point of the start and of the dialogue as the address space
// shrinks: each run ends by its report (or, where not even that can be made, one line on
// standard error) with status 1, or as usual, and never leaves the terminal raw.
TEST(HostileEnvironment, TooSmallAnAddressSpaceIsOutOfMemoryAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs an address space of terabytes";
#else
    if (!child::emulator().empty())
        GTEST_SKIP() << "the emulator needs more address space for itself than these limits give";
    int outOfMemory = 0;
    bool started = false;
    for (std::size_t kilobytes = 2800; kilobytes <= 4400; kilobytes += 100) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB");
        PtySession session(PtyOptions().withAddressSpaceLimit(kilobytes * 1024));
        const auto shows = [](const PtySession& s, const char* text) {
            for (const std::string& row : s.screen())
                if (row.find(text) != std::string::npos) return true;
            return false;
        };
        // Memory may run out before the first prompt, and the report wait for a key.
        const auto asking = [](const PtySession& s) {
            return s.screen().size() > 4 && s.screen()[4].rfind("Hours:", 0) == 0;
        };
        session.waitFor([&](const PtySession& s) { return asking(s) || shows(s, "Hit any key"); });
        if (asking(session) && !shows(session, "Hit any key")) session.send("1\r30\r0\r128\r700\r");
        session.waitFor(
            [&](const PtySession& s) { return shows(s, "Hit any key") || shows(s, "should be"); });
        // A key only once the wait has begun: one that came before would be type-ahead.
        if (session.running() && session.waitUntilWaitingForKey()) session.send("k");
        const ExitStatus status = session.waitForExit();
        // The smallest spaces fail in the loader, before the program itself begins: it
        // cannot map the C library (127) or set up its thread (SIGSEGV).
        if (!started && (status == exitedWith(127) || status == killedBy(SIGSEGV))) continue;
        started = true;
        EXPECT_TRUE(status == exitedWith(0) || status == exitedWith(1)) << describe(status);
        if (status == exitedWith(1)) {
            ++outOfMemory;
            EXPECT_TRUE(waitForText(session, "Out of memory") ||
                        waitForText(session, "bitrate: out of memory"));
        }
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    }
    EXPECT_GT(outOfMemory, 0) << "no limit made memory run out";
#endif
}

}  // namespace
}  // namespace bitrate
