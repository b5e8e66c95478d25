#pragma once
// An end-to-end session: the program runs in a pseudo-terminal of a chosen size, its
// controlling terminal, as a shell runs a foreground job, and everything it sends is
// fed into a real terminal emulator (libvterm, UTF-8), so tests read the screen a user
// would see. Typical use (the program is the real `bitrate` unless another is named):
//
//     PtySession session(PtyOptions().withSize(25, 80));
//     ASSERT_TRUE(session.waitForScreen({"...", "Hours: ‸"}));   // rows from the top
//     for (const Typing& way : everyWayOfTyping("12\r")) ...      // one session per way
//     session.press(Key::left, ctrl);
//     ASSERT_TRUE(session.waitUntilWaitingForKey());  // settled: now check what did not happen
//     EXPECT_TRUE(screenMatches(session, {...}));
//     EXPECT_EQ(session.waitForExit(), exitedWith(0));
//     EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
//     EXPECT_EQ(session.takeUnreadInput(), "typed ahead");
//
// Nothing here sleeps for a fixed time to let the program catch up: every wait pumps the
// terminal until its condition holds, the program ends, or `patience` runs out. Linux only
// (it watches the program through /proc).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include "child_process.h"
#include "screen_grid.h"

struct VTerm;
struct VTermScreen;

namespace bitrate {

// Where a standard handle of the program goes: the terminal, or away from it (the
// terminal stays the controlling terminal, so the program still has its screen and keys).
// `zeros` is an endless input (/dev/zero); `unreadPipe` a pipe of one page that nobody
// reads, so that writes to it block once it is full; `closed` no descriptor at all (`<&-`).
enum class PtyHandle { terminal, file, nullDevice, zeros, unreadPipe, closed };

// What to start, and in which terminal. Set by chained calls, e.g.
// PtyOptions().withArguments({"-x"}).withSize(10, 40), as designated initializers that
// leave members out trip g++ 12's -Wmissing-field-initializers.
struct PtyOptions {
    std::string program = BITRATE_EXECUTABLE;
    std::vector<std::string> arguments;  // without the program's own name
    Environment environment = defaultEnvironment();
    int rows = 25;
    int columns = 80;
    // The size the terminal tells the program (TIOCGWINSZ) where it is not the emulator's,
    // as a misreported size would be; 0 for the emulator's own.
    int reportedRows = 0;
    int reportedColumns = 0;
    // Keys already typed when the program starts: they wait in the terminal's input queue
    // (and are echoed, as the terminal still is in its ordinary mode).
    std::string typedAhead;
    PtyHandle input = PtyHandle::terminal;
    std::string inputBytes;  // the file's, when standard input is a file
    PtyHandle output = PtyHandle::terminal;
    PtyHandle errors = PtyHandle::terminal;  // the terminal or `closed`
    std::size_t addressSpaceLimit = 0;       // RLIMIT_AS of the program; 0: none
    // The terminal speaks the progressive keyboard protocol: it answers CSI ? u with the flags
    // on top of its stack (CSI ? 0 u at first), before the device attributes libvterm gives.
    bool keyboardProtocol = false;
    // The terminal's answers to the program's queries are held back until `releaseAnswers`:
    // a terminal that answers late, or, never released, not at all.
    bool answersHeld = false;
    std::vector<int> ignoredSignals;  // the program starts with these ignored, as under nohup

    PtyOptions& withProgram(std::string path) {
        program = std::move(path);
        return *this;
    }
    PtyOptions& withArguments(std::vector<std::string> list) {
        arguments = std::move(list);
        return *this;
    }
    PtyOptions& withEnvironment(Environment entries) {
        environment = std::move(entries);
        return *this;
    }
    PtyOptions& withSize(int rowCount, int columnCount) {
        rows = rowCount;
        columns = columnCount;
        return *this;
    }
    PtyOptions& withReportedSize(int rowCount, int columnCount) {
        reportedRows = rowCount;
        reportedColumns = columnCount;
        return *this;
    }
    PtyOptions& withTypedAhead(std::string keys) {
        typedAhead = std::move(keys);
        return *this;
    }
    PtyOptions& withStandardInput(PtyHandle handle, std::string bytes = "") {
        input = handle;
        inputBytes = std::move(bytes);
        return *this;
    }
    PtyOptions& withStandardOutput(PtyHandle handle) {
        output = handle;
        return *this;
    }
    PtyOptions& withStandardError(PtyHandle handle) {
        errors = handle;
        return *this;
    }
    PtyOptions& withKeyboardProtocol() {
        keyboardProtocol = true;
        return *this;
    }
    PtyOptions& withAnswersHeld() {
        answersHeld = true;
        return *this;
    }
    PtyOptions& withSignalIgnored(int signal) {
        ignoredSignals.push_back(signal);
        return *this;
    }
    PtyOptions& withAddressSpaceLimit(std::size_t bytes) {
        addressSpaceLimit = bytes;
        return *this;
    }
};

// A terminal's settings, compared field by field as `stty -g` would.
struct TerminalSettings {
    termios settings{};
    friend bool operator==(const TerminalSettings& a, const TerminalSettings& b);
};
std::string describe(const TerminalSettings& settings);  // the `stty -g` form, in hex
inline void PrintTo(const TerminalSettings& s, std::ostream* out) { *out << describe(s); }

enum class TerminalCursorShape { block, underline, barLeft };

// The keys of a PC keyboard that a terminal sends as sequences; the bytes are those of an
// xterm-like terminal (libvterm's), following the terminal's modes (application cursor
// keys) as the program set them.
enum class Key {
    enter,
    tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    insert,
    del,
    home,
    end,
    pageUp,
    pageDown,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};
// Modifier keys, combined with |.
enum Modifiers : unsigned { noModifier = 0, shift = 1, alt = 2, ctrl = 4 };

class PtySession {
public:
    // Starts the program; throws std::system_error when it cannot be started.
    explicit PtySession(PtyOptions options = {});
    ~PtySession();  // a program still running is killed
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // ---- Typing. Each write is confirmed to have reached the terminal's input queue.
    // The bytes in one write, as a fast typist or a paste gives them.
    void send(std::string_view bytes);
    // One byte at a time, each only once the program has read the one before, so every read
    // of the program gets exactly one byte. False when the program stopped reading one.
    bool sendByteByByte(std::string_view bytes);
    // bytes[0, point) and then, once the program has read them, the rest; with `gap` in
    // between (to let an Esc timeout pass, or not). False when the first part stayed unread.
    bool sendSplitAt(std::string_view bytes, std::size_t point,
                     std::chrono::milliseconds gap = std::chrono::milliseconds{0});
    // What the terminal sends for a key, or for a character with modifiers (Ctrl+C is
    // 03, Alt+X is Esc x), to hand to any of the ways of typing above.
    std::string keyBytes(Key key, unsigned modifiers = noModifier);
    std::string characterBytes(char32_t character, unsigned modifiers = noModifier);
    void press(Key key, unsigned modifiers = noModifier) { send(keyBytes(key, modifiers)); }
    // Lets time pass while taking in the program's output.
    void pause(std::chrono::milliseconds duration);

    // ---- The screen, as the emulator shows it now.
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // Each row as UTF-8 with its trailing blanks removed.
    std::vector<std::string> screen() const;
    // The same with `cursorMark` at the cursor (which keeps the blanks before it).
    std::vector<std::string> screenWithCursor() const;
    ScreenPosition cursor() const;
    bool cursorVisible() const { return cursorVisible_; }
    bool cursorBlinking() const { return cursorBlinking_; }
    TerminalCursorShape cursorShape() const { return cursorShape_; }
    int bellCount() const { return bells_; }
    // Every byte the program sent to the terminal, as the terminal received it.
    const std::string& output() const { return output_; }
    // What the program sent of the progressive keyboard protocol, in order, each followed by
    // a blank: "?u " for the query, ">29 " for a push of flags 29, "< " for a pop (with its
    // count where one is given). Followed on every terminal, answered only where
    // `withKeyboardProtocol` says so.
    const std::string& keyFlagLog() const { return keyFlagLog_; }
    // The flags pushed and not yet popped, the latest last.
    const std::vector<int>& keyFlagStack() const { return keyFlagStack_; }
    // What the program wrote to standard output when that is a file.
    std::string standardOutput() const;
    // Whether standard output, a pipe nobody reads, is full: the program's next write waits.
    bool standardOutputPipeFull() const;

    // ---- Waiting.
    // Takes in what the program sent so far; false when nothing had come.
    bool pump();
    // Pumps until `condition` holds; false at the deadline, or as soon as the program has
    // ended with the condition still false.
    bool waitFor(const std::function<bool(const PtySession&)>& condition,
                 std::chrono::milliseconds timeout = patience);
    // Pumps until the screen, cursor marked, is `expected` (rows left out are blank); on
    // failure the message shows both whole grids.
    ::testing::AssertionResult waitForScreen(const std::vector<std::string>& expected,
                                             std::chrono::milliseconds timeout = patience);
    // Pumps until the program sits waiting for a key with nothing else to do (blocked in a
    // read, or a poll without a time limit, with all it wrote taken in and nothing typed
    // left unread). Use it before checking that something did NOT happen. False when the
    // program ended or did not settle in time.
    bool waitUntilWaitingForKey(std::chrono::milliseconds timeout = patience);
    // Pumps until the program ends and then takes in the rest of its output. At the
    // deadline the program is killed and the status says it timed out.
    ExitStatus waitForExit(std::chrono::milliseconds timeout = patience);
    bool running() const { return !ended_; }
    // Stopped by a job-control signal (SIGTSTP, SIGSTOP) and not yet continued.
    bool stopped() const;
    pid_t pid() const { return started_.program; }  // the program's own process

    // ---- The terminal itself.
    // The settings when the program started, and now (at the end, what it left behind).
    TerminalSettings settingsAtStart() const { return settingsAtStart_; }
    TerminalSettings settingsNow() const;
    // The count of bytes waiting in the input queue (FIONREAD). In canonical mode the
    // terminal counts only finished lines; `takeUnreadInput` sees all.
    int inputQueueLength() const;
    // Takes the bytes still waiting in the input queue, to prove type-ahead was kept. Meant
    // for after the end of the program; the terminal's settings are left as they were.
    std::string takeUnreadInput();
    // Sends the answers held back so far (`withAnswersHeld`), and holds back none after.
    void releaseAnswers();
    // Closes the terminal's side of the pseudo-terminal, as a terminal window is closed: the
    // program's terminal hangs up. Nothing can be typed or shown after; the program's end
    // can still be waited for.
    void hangUp();
    void sendSignal(int signal);
    // Sets the terminal's new size; the kernel sends the program SIGWINCH.
    void resize(int rows, int columns);

private:
    void start(const PtyOptions& options);
    void release();
    void feed(const char* bytes, std::size_t count);
    void followKeyFlags();
    void actOnKeyFlags(std::string_view parameters);
    void writeToTerminal(std::string_view bytes);
    void answerQuery(std::string_view bytes);  // the terminal's answer to the program
    bool waitUntilRead(std::uint64_t readCountBefore, std::chrono::milliseconds timeout);
    // Waits up to `milliseconds` for output or the end of the program, and takes them in.
    void awaitProgram(int milliseconds);
    void noteIfEnded();
    std::uint64_t bytesReadByProgram() const;  // rchar of /proc/<pid>/io

    friend struct PtyTerminalHooks;  // libvterm's callbacks

    int rows_ = 0;
    int columns_ = 0;
    int master_ = -1;
    int slave_ = -1;  // kept open for the settings, the input queue, and the output after the end
    int exitNotice_ = -1;
    int outputFile_ = -1;
    int unreadPipe_ = -1;  // the read end of an unread standard output
    child::Started started_;
    bool ended_ = false;
    ExitStatus exitStatus_;
    TerminalSettings settingsAtStart_;
    VTerm* terminal_ = nullptr;
    std::string* keysCaught_ = nullptr;  // where the emulator's key bytes go, while asked for
    VTermScreen* vtermScreen_ = nullptr;
    std::string output_;
    bool keyboardProtocol_ = false;
    bool answersHeld_ = false;
    std::string heldAnswers_;
    std::size_t keyFlagsFollowed_ = 0;  // the bytes of `output_` looked through for them
    std::string keyFlagLog_;
    std::vector<int> keyFlagStack_;
    int bells_ = 0;
    bool cursorVisible_ = true;
    bool cursorBlinking_ = true;
    TerminalCursorShape cursorShape_ = TerminalCursorShape::block;
};

// One way of typing some bytes: `type` does it and says whether the program read them.
struct Typing {
    std::string name;  // for SCOPED_TRACE
    std::function<bool(PtySession&)> type;
};
// Whether the pipe or FIFO whose read end is `readEnd` has room for fewer than `slack`
// bytes.
bool pipeFull(int readEnd, int slack = 1);

// Every way to type `bytes`: in one write, byte by byte, and split at each point between
// two bytes. A test runs one session per way and expects the same screen from each.
std::vector<Typing> everyWayOfTyping(const std::string& bytes);

// Pumps until a row of the screen holds `text`; false when none did in time.
bool waitForText(PtySession& session, const std::string& text);

// Whether the screen, cursor marked, is `expected` (rows left out must be blank); the
// failure message shows both whole grids, edges marked, differing rows flagged.
::testing::AssertionResult screenMatches(const PtySession& session,
                                         const std::vector<std::string>& expected);

}  // namespace bitrate
