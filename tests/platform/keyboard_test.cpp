#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>

#include "platform/key_sequences.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

using keytest::key;
using keytest::keySequenceCases;
using keytest::scanKey;

constexpr std::int64_t millisecond = 1'000'000;

// A chunk of a terminal's bytes, arriving a gap after the chunk before.
struct Arrival {
    std::int64_t gapMilliseconds;
    std::string bytes;
};

// A keyboard terminal on the fake system whose bytes arrive in chunks on the fake clock,
// which moves only while the keyboard waits. When every chunk has been read the terminal
// hangs up.
struct FakeKeyboard {
    explicit FakeKeyboard(const std::vector<Arrival>& arrivals) {
        fake.descriptor(tty).hangsUpWhenDrained = true;
        // Bytes there at the start count as typed ahead; with no CR to LF translation in the
        // caller's settings they are read as they came.
        fake.descriptor(tty).settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
        std::int64_t at = 0;
        for (const Arrival& arrival : arrivals) {
            at += arrival.gapMilliseconds * millisecond;
            fake.scheduleInput(at, tty, arrival.bytes);
        }
    }
    Keyboard open() const { return openKeyboard(sys, tty); }
    const std::string& waiting() { return fake.descriptor(tty).input; }

    FakeSystem fake;
    SystemCalls sys = fake.calls();
    int tty = fake.addTerminal();
};

std::vector<KeyEvent> readAllKeys(const SystemCalls& sys, Keyboard& keyboard) {
    std::vector<KeyEvent> keys;
    while (const std::optional<KeyEvent> next = readKey(sys, keyboard)) keys.push_back(*next);
    return keys;
}

// The keys `readKey` gives for the steps: answers and keys without a pair give none.
std::vector<KeyEvent> keysOf(const std::vector<DecodeStep>& steps) {
    std::vector<KeyEvent> keys;
    for (const DecodeStep& step : steps) {
        if (step.what == Decoded::key || step.what == Decoded::breakKey) keys.push_back(step.key);
    }
    return keys;
}

bool holdsPauseKey(const keytest::KeySequenceCase& sequenceCase) {
    for (const DecodeStep& step : sequenceCase.steps) {
        if (step.what == Decoded::pauseKey) return true;
    }
    return false;
}

// The same keys, whether the terminal delivers the bytes whole, byte by byte or in two
// parts split anywhere, each part within the Esc timeout of the one before.
TEST(Keyboard, ReadsTheSameKeysHoweverTheBytesArrive) {
    for (const auto& sequenceCase : keySequenceCases()) {
        if (holdsPauseKey(sequenceCase)) continue;
        const std::string bytes{sequenceCase.bytes};
        std::vector<std::vector<Arrival>> deliveries = {{{0, bytes}}};
        std::vector<Arrival> byteByByte;
        for (const char byte : bytes) byteByByte.push_back({49, std::string(1, byte)});
        deliveries.push_back(byteByByte);
        for (std::size_t split = 1; split < bytes.size(); ++split) {
            deliveries.push_back({{0, bytes.substr(0, split)}, {30, bytes.substr(split)}});
        }
        for (const auto& delivery : deliveries) {
            FakeKeyboard terminal(delivery);
            Keyboard keyboard = terminal.open();
            EXPECT_EQ(readAllKeys(terminal.sys, keyboard), keysOf(sequenceCase.steps))
                << sequenceCase.name << " in " << delivery.size() << " parts";
            EXPECT_EQ(terminal.fake.descriptor(terminal.tty).largestRead, 1u);
        }
    }
}

// Each key is read up to its last byte and no further: the rest stays in the terminal.
TEST(Keyboard, LeavesTheBytesAfterTheKeyInTheTerminal) {
    const std::string_view keys[] = {"a",
                                     "\x1b[A",
                                     "\x1b[1;5D",
                                     "\x1bOP",
                                     "\x1b"
                                     "a",
                                     "\xe2\x96\x88",
                                     "\x1b[[A",
                                     "\x7f",
                                     "\x1b[24;3~"};
    for (const std::string_view bytes : keys) {
        FakeKeyboard terminal({{0, std::string(bytes) + "\x1b[B"}});
        Keyboard keyboard = terminal.open();
        ASSERT_TRUE(readKey(terminal.sys, keyboard).has_value()) << bytes;
        EXPECT_EQ(terminal.waiting(), "\x1b[B") << bytes;
        EXPECT_TRUE(keyWaiting(terminal.sys, keyboard));
    }
}

// The byte that broke off a sequence was read already: it is a key waiting all the same.
TEST(Keyboard, AByteThatBrokeOffASequenceIsAKeyWaiting) {
    FakeKeyboard terminal({{0,
                            "\xc3"
                            "a"}});
    const SystemCalls& sys = terminal.sys;
    Keyboard keyboard = terminal.open();
    EXPECT_EQ(readKey(sys, keyboard), refusedCharacterKey);
    EXPECT_EQ(terminal.waiting(), "");
    EXPECT_TRUE(keyWaiting(sys, keyboard));
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{'a', 0x1E}));
    EXPECT_FALSE(keyWaiting(sys, keyboard));
}

TEST(Keyboard, EscAloneIsDecidedByTheTimeout) {
    FakeKeyboard terminal({{0, "\x1b"}, {51, "[A"}, {0, "\x1b"}, {49, "[A"}});
    Keyboard keyboard = terminal.open();
    EXPECT_EQ(readAllKeys(terminal.sys, keyboard),
              (std::vector<KeyEvent>{{0x1B, 0x01}, {'[', 0x1A}, {'A', 0x1E}, {0, 0x48}}));
}

TEST(Keyboard, BringsTheScreenUpToDateOnlyWhenItWaits) {
    FakeKeyboard terminal({{0, "ab"}, {500, "c"}, {500, "\x1b["}, {20, "A"}});
    Keyboard keyboard = terminal.open();
    int flushes = 0;
    keyboard.beforeWait = [&flushes] { ++flushes; };
    std::vector<int> flushesBeforeKey;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(readKey(terminal.sys, keyboard).has_value());
        flushesBeforeKey.push_back(flushes);
    }
    // Nothing for a, b typed ahead; one wait each for c and Up, none inside the sequence.
    EXPECT_EQ(flushesBeforeKey, (std::vector{0, 0, 1, 2}));
}

// A signal during a wait: the wait acts on the notes again and goes on, and the Esc
// timeout still counts from the Esc.
TEST(Keyboard, AnInterruptedWaitActsOnTheNotesAgainAndKeepsTheTimeout) {
    const struct {
        std::int64_t gapAfterEsc;
        std::vector<KeyEvent> keys;
    } cases[] = {
        {45, {{0, 0x48}}},
        {55, {{0x1B, 0x01}, {'[', 0x1A}, {'A', 0x1E}}},
    };
    for (const auto& c : cases) {
        FakeKeyboard terminal({{100, "\x1b"}, {c.gapAfterEsc, "[A"}});
        // Signals during the wait for Esc and during the wait after it.
        terminal.fake.scheduleInterrupt(10 * millisecond);
        terminal.fake.scheduleInterrupt(110 * millisecond);
        Keyboard keyboard = terminal.open();
        int flushes = 0;
        keyboard.beforeWait = [&flushes] { ++flushes; };
        EXPECT_EQ(readAllKeys(terminal.sys, keyboard), c.keys) << c.gapAfterEsc;
        EXPECT_EQ(terminal.fake.interruptsSeen, 2) << c.gapAfterEsc;
        EXPECT_GE(flushes, 2) << c.gapAfterEsc;
    }
}

TEST(Keyboard, CtrlPrintScreenLeavesItsNoteAndReachesTheEditor) {
    FakeKeyboard terminal({{0, "\x1bpa"}});
    const SystemCalls& sys = terminal.sys;
    Keyboard keyboard = terminal.open();
    EXPECT_FALSE(takePrinterEchoNote(keyboard));
    EXPECT_EQ(readKey(sys, keyboard), ctrlPrintScreenKey);
    EXPECT_TRUE(takePrinterEchoNote(keyboard));
    EXPECT_FALSE(takePrinterEchoNote(keyboard));
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{'a', 0x1E}));
}

// Ctrl+NumLock and the key that ends its pause never reach the editor; Ins, and
// Ctrl+NumLock again, do not end it.
TEST(Keyboard, CtrlNumLockPausesUntilAKeyOtherThanIns) {
    const struct {
        std::string_view name;
        std::string bytes;
    } cases[] = {
        {"a letter ends it",
         "\x1bs"
         "ab"},
        {"Ins does not",
         "\x1bs\x1b[2~\x1b[2;5~"
         "ab"},
        {"Ctrl+NumLock again does not",
         "\x1bs\x1bS"
         "ab"},
        {"Ctrl+C ends it without a break",
         "\x1bs\x03"
         "b"},
        {"Esc ends it after the timeout", "\x1bs\x1b"},
    };
    for (const auto& c : cases) {
        FakeKeyboard terminal({{0, c.bytes}, {500, "b"}});
        Keyboard keyboard = terminal.open();
        EXPECT_EQ(readKey(terminal.sys, keyboard), (KeyEvent{'b', 0x30})) << c.name;
        EXPECT_FALSE(keyboard.notes.pauseAskedFor) << c.name;
    }
    // The pause waits like any other wait: the screen is up to date while it lasts.
    FakeKeyboard terminal({{0, "\x1bs"}, {1000, "a"}, {0, "b"}});
    Keyboard keyboard = terminal.open();
    int flushes = 0;
    keyboard.beforeWait = [&flushes] { ++flushes; };
    EXPECT_EQ(readKey(terminal.sys, keyboard), (KeyEvent{'b', 0x30}));
    EXPECT_EQ(flushes, 1);
}

TEST(Keyboard, NoTerminalIsNoKeyboard) {
    FakeSystem fake;
    const SystemCalls sys = fake.calls();
    Keyboard none = openKeyboard(sys, -1);
    EXPECT_EQ(none.fd, -1);
    EXPECT_FALSE(keyWaiting(sys, none));
    EXPECT_EQ(readKey(sys, none), std::nullopt);
    const int pipe = fake.addDescriptor();  // getAttributes: ENOTTY
    fake.descriptor(pipe).input = "a";
    Keyboard notATerminal = openKeyboard(sys, pipe);
    EXPECT_EQ(notATerminal.fd, -1);
    EXPECT_EQ(readKey(sys, notATerminal), std::nullopt);
    EXPECT_EQ(fake.descriptor(pipe).input, "a");
}

// Raw mode on a real pseudo-terminal, with every setting the keyboard asks for recorded.
struct PseudoTerminal {
    int master = -1;
    int slave = -1;
    PseudoTerminal() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~PseudoTerminal() {
        close(slave);
        close(master);
    }
    void type(std::string_view bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The master's bytes reach the slave's input queue a moment after the write; the
    // bound only keeps a broken test from hanging.
    bool waitUntilWaiting(int count) const {
        for (int attempt = 0; attempt < 5000; ++attempt) {
            if (waitingOnSlave() >= count) return true;
            usleep(1000);
        }
        return false;
    }
    int waitingOnSlave() const {
        int count = 0;
        EXPECT_EQ(ioctl(slave, FIONREAD, &count), 0);
        return count;
    }
};

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

TEST(RawMode, IsEnteredOnceAndRestoredAtOnceTwiceOver) {
    PseudoTerminal pty;
    // The real calls, with each setting's moment recorded where the table's context points.
    std::vector<int> whens;
    SystemCalls sys = posixSystemCalls();
    sys.context = &whens;
    sys.table.setAttributes = [](void* context, int fd, int when, const termios* settings) {
        static_cast<std::vector<int>*>(context)->push_back(when);
        return tcsetattr(fd, when, settings);
    };
    termios start{};
    ASSERT_EQ(tcgetattr(pty.slave, &start), 0);

    RawMode mode;
    ASSERT_TRUE(enterRawMode(sys, mode, pty.slave));
    ASSERT_TRUE(enterRawMode(sys, mode, pty.slave));  // changes nothing, keeps the start's
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag, start.c_oflag);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);

    restoreTerminalMode(sys, mode);
    restoreTerminalMode(sys, mode);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(sameSettings(after, start));
    EXPECT_EQ(whens, (std::vector{TCSANOW, TCSANOW}));
    EXPECT_FALSE(enterRawMode(sys, mode, -1));
}

// Keys typed before the start, and keys not yet read at the end, survive both switches. The
// terminal's ordinary settings turned the Enter typed ahead into LF: it is read as Enter,
// and an LF typed once the run has the terminal is Ctrl+J.
TEST(RawMode, KeepsTheKeysTypedAhead) {
    PseudoTerminal pty;
    const SystemCalls sys = posixSystemCalls();
    pty.type("a\r");  // typed before the run took the terminal over
    ASSERT_TRUE(pty.waitUntilWaiting(2));
    Keyboard keyboard = openKeyboard(sys, pty.slave);
    ASSERT_EQ(keyboard.fd, pty.slave);
    ASSERT_TRUE(keyWaiting(sys, keyboard));
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{'a', 0x1E}));
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{0x0D, 0x1C}));
    pty.type("\n");
    ASSERT_TRUE(pty.waitUntilWaiting(1));
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{0x0A, 0x24}));
    pty.type("\x1b[Ab\n");
    ASSERT_TRUE(pty.waitUntilWaiting(5));
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{0, 0x48}));
    EXPECT_EQ(pty.waitingOnSlave(), 2);  // b and the line end, for the next program
    restoreTerminalMode(sys, keyboard.rawMode);
    ASSERT_EQ(pty.waitingOnSlave(), 2);
    char line[8] = {};
    EXPECT_EQ(read(pty.slave, line, sizeof line), 2);
    EXPECT_EQ(std::string_view(line), "b\n");
}

TEST(RawMode, TakesTheEraseCharacterOfTheTerminal) {
    PseudoTerminal pty;
    const SystemCalls sys = posixSystemCalls();
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.slave, &settings), 0);
    settings.c_cc[VERASE] = 0x08;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &settings), 0);
    Keyboard keyboard = openKeyboard(sys, pty.slave);
    pty.type("\x08\x7f");
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{0x08, 0x0E}));
    EXPECT_EQ(readKey(sys, keyboard), (KeyEvent{0x7F, 0x0E}));
    restoreTerminalMode(sys, keyboard.rawMode);
}

}  // namespace
}  // namespace bitrate
