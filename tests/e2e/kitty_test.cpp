// The whole program inside a real kitty, a terminal that speaks the progressive keyboard
// protocol, on an X server of the test's own (Xvfb; kitty draws through Mesa's software GL).
// The keys go in through the X server's keyboard by xdotool, as a user's keys do, and the
// screen comes back through kitty's remote control (get-text). Neither the machine's display
// nor a user's kitty configuration takes part, and the test needs no terminal of its own.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/outside_tools.h"
#include "support/transcripts.h"

namespace bitrate {
namespace {

using namespace std::chrono_literals;

// kitty starts in under a second; generous, since two cores may run eight builds beside it.
constexpr auto kittyPatience = 30s;

// The tool of those the session needs that is not installed; empty when all are.
std::string missingTool() {
    for (const char* name : {"Xvfb", "kitty", "xdotool", "timeout"})
        if (installedProgram(name).empty()) return name;
    return "";
}

// What the remote control reads back: the rows, trailing blanks removed, and where the
// cursor stands as "row,column", counted from 0.
struct KittyScreen {
    std::vector<std::string> rows;
    std::string cursor;
};

// get-text's answer with --add-cursor: the rows, then the codes that show, place and shape
// the cursor.
KittyScreen screenOf(const std::string& text) {
    KittyScreen screen;
    const std::size_t codes = text.rfind("\x1b[?25");
    std::istringstream rows(text.substr(0, codes));
    for (std::string row; std::getline(rows, row);) {
        row.erase(row.find_last_not_of(' ') + 1);
        screen.rows.push_back(row);
    }
    const std::string tail = codes == std::string::npos ? "" : text.substr(codes);
    for (std::size_t at = tail.find("\x1b["); at != std::string::npos;
         at = tail.find("\x1b[", at + 1)) {
        int row = 0;
        int column = 0;
        char command = 0;
        if (std::sscanf(tail.c_str() + at, "\x1b[%d;%d%c", &row, &column, &command) == 3 &&
            command == 'H') {
            screen.cursor = std::to_string(row - 1) + "," + std::to_string(column - 1);
        }
    }
    return screen;
}

std::string described(const KittyScreen& screen) {
    std::string text = "the screen, cursor at " + screen.cursor + ":\n";
    for (const std::string& row : screen.rows) text += "|" + row + "\n";
    return text;
}

// A tool in a session of its own, ended by SIGTERM, so that Xvfb removes its lock file and
// socket and kitty hangs up its shell, and by SIGKILL where that does not end it in time.
class ToolProcess {
public:
    ToolProcess() = default;
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    ~ToolProcess() { stop(); }

    void start(const ProgramCall& call, const child::Descriptors& descriptors) {
        started_ = child::start(call, descriptors);
        ended_ = child::exitNotice(started_.program);
    }
    bool running() const {
        pollfd ended{ended_, POLLIN, 0};
        return ended_ >= 0 && poll(&ended, 1, 0) == 0;
    }
    void stop() {
        if (started_.program < 0) return;
        kill(started_.program, SIGTERM);
        pollfd ended{ended_, POLLIN, 0};
        if (poll(&ended, 1, 5000) == 1) {
            child::reap(started_.waited);
        } else {
            child::killAndReap(started_);
        }
        close(ended_);
        started_ = {};
        ended_ = -1;
    }

private:
    child::Started started_;
    int ended_ = -1;  // readable once the tool has ended
};

class KittySession {
public:
    // Starts Xvfb and on it an 80 x 25 kitty whose shell notes the terminal's settings, runs
    // the program (printing to the file "printer"), notes its status and the settings again,
    // and then writes what the keys send, as cat -v shows it, to the file "keys".
    KittySession()
        : directory_(::testing::TempDir() + "bitrate_kitty_" + std::to_string(getpid())) {
        std::filesystem::remove_all(directory_);
        // kitty wants a runtime directory that only its user may enter.
        std::filesystem::create_directories(directory_ + "/runtime");
        std::filesystem::permissions(directory_ + "/runtime", std::filesystem::perms::owner_all);
        if (startServer()) startKitty();
    }
    ~KittySession() {
        terminal_.stop();
        server_.stop();
        std::filesystem::remove_all(directory_);
    }
    KittySession(const KittySession&) = delete;
    KittySession& operator=(const KittySession&) = delete;

    // Why kitty cannot run here (it ended before it listened: no GL, no font); empty if it runs.
    const std::string& unavailable() const { return unavailable_; }
    bool started() const { return startError_.empty(); }
    const std::string& startError() const { return startError_; }

    // Presses the keys, named as X names them ("1", "Return", "ctrl+Pause"), one by one.
    void press(const std::string& keys) {
        runTool("env DISPLAY=" + display_ + " " + shellQuoted(installedProgram("xdotool")) +
                " key --delay 20 " + keys);
    }

    KittyScreen screen() { return screenOf(remote("get-text --add-cursor").output); }

    // Waits until `row` reads `text` with the cursor at `cursor` ("row,column").
    ::testing::AssertionResult shows(std::size_t row, const std::string& text,
                                     const std::string& cursor) {
        KittyScreen now;
        const bool shown = waitUntil(kittyPatience, [&] {
            now = screen();
            return now.rows.size() > row && now.rows[row] == text && now.cursor == cursor;
        });
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "row " << row << " is not \"" << text << "\" with the cursor at " << cursor
               << " in " << described(now);
    }

    // Waits until the shell has written the file `name` and it ends with a line end.
    ::testing::AssertionResult noted(const std::string& name) {
        if (waitUntil(kittyPatience, [&] {
                const std::string text = note(name);
                return !text.empty() && text.back() == '\n';
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "no line in \"" << name << "\" in " << described(screen());
    }
    // What the shell or the program wrote in the session's directory.
    std::string note(const std::string& name) const { return fileText(directory_ + "/" + name); }

private:
    // Xvfb on a display that it picks free itself and names on its standard output.
    bool startServer() {
        int number[2];
        if (pipe2(number, O_CLOEXEC) != 0) {
            startError_ = "no pipe for Xvfb";
            return false;
        }
        const std::string log = directory_ + "/xvfb.log";
        startTool(
            server_,
            {.program = installedProgram("Xvfb"),
             .arguments = {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
             .ofThisBuild = false},
            number[1], log);
        close(number[1]);
        std::string named;
        const auto deadline = std::chrono::steady_clock::now() + kittyPatience;
        for (char c = 0; c != '\n';) {
            pollfd ready{number[0], POLLIN, 0};
            if (poll(&ready, 1, child::millisecondsUntil(deadline)) != 1 ||
                read(number[0], &c, 1) != 1) {
                break;
            }
            named += c;
        }
        close(number[0]);
        if (named.empty() || named.back() != '\n') {
            startError_ = "Xvfb named no display: " + fileText(log);
            return false;
        }
        display_ = ":" + named.substr(0, named.size() - 1);
        return true;
    }

    void startKitty() {
        std::string program = "BITRATE_PRINTER=" + shellQuoted(directory_ + "/printer");
        for (const std::string& word : child::emulator()) program += " " + shellQuoted(word);
        program += " " + shellQuoted(BITRATE_EXECUTABLE);
        const std::string script = "stty -g > before; " + program +
                                   "; echo $? > status; stty -g > after; exec cat -v > keys";
        // kitty sets TERM for its shell itself; its configuration and cache stay in here.
        const Environment environment =
            withEntries(defaultEnvironment(),
                        {"TERM", "DISPLAY=" + display_, "LIBGL_ALWAYS_SOFTWARE=1",
                         "HOME=" + directory_, "XDG_RUNTIME_DIR=" + directory_ + "/runtime",
                         "XDG_CONFIG_HOME=" + directory_, "XDG_CACHE_HOME=" + directory_});
        const std::string log = directory_ + "/kitty.log";
        startTool(
            terminal_,
            {.program = installedProgram("kitty"),
             .arguments = {"--config", "NONE", "-o", "allow_remote_control=yes", "-o",
                           "remember_window_size=no", "-o", "initial_window_width=80c", "-o",
                           "initial_window_height=25c", "-o", "enable_audio_bell=no", "--listen-on",
                           "unix:" + socket(), "--directory", directory_, "sh", "-c", script},
             .environment = environment,
             .ofThisBuild = false},
            -1, log);
        if (!waitUntil(kittyPatience,
                       [&] { return !terminal_.running() || std::filesystem::exists(socket()); })) {
            startError_ = "kitty did not listen: " + fileText(log);
        } else if (!terminal_.running()) {
            unavailable_ = "kitty ended as it started: " + fileText(log);
            startError_ = unavailable_;
        } else {
            // The keys go to the window that has the focus; without a window manager, none has.
            const ToolResult focus = runTool("env DISPLAY=" + display_ + " timeout 30 " +
                                             shellQuoted(installedProgram("xdotool")) +
                                             " search --sync --class kitty windowfocus --sync");
            if (focus.status != 0) startError_ = "kitty's window took no focus: " + focus.output;
        }
    }

    // Starts `tool` with no input and its output (unless `output` gives it) and errors in `log`.
    static void startTool(ToolProcess& tool, const ProgramCall& call, int output,
                          const std::string& log) {
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int logged = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        tool.start(call, {nothing, output < 0 ? logged : output, logged});
        close(logged);
        close(nothing);
    }

    std::string socket() const { return directory_ + "/socket"; }
    ToolResult remote(const std::string& arguments) {
        return runTool(shellQuoted(installedProgram("kitty")) + " @ --to " +
                       shellQuoted("unix:" + socket()) + " " + arguments);
    }

    std::string directory_;
    std::string display_;
    std::string startError_;
    std::string unavailable_;
    ToolProcess server_;
    ToolProcess terminal_;
};

// Each case in a kitty of its own; skipped, saying why, where one cannot be had here.
class KittyCase : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = missingTool(); !missing.empty())
            GTEST_SKIP() << missing << " is not installed (tools/dependencies terminals)";
        kitty_ = std::make_unique<KittySession>();
        if (!kitty_->unavailable().empty()) GTEST_SKIP() << kitty_->unavailable();
        ASSERT_TRUE(kitty_->started()) << kitty_->startError();
    }
    KittySession& kitty() { return *kitty_; }

    // Once the run has ended with `status`: the terminal's settings are back, and so is its
    // keyboard, since the keys now reach the shell in their plain forms, Esc as a lone ESC
    // and not as a report of the keyboard protocol, after `typedAhead`, what cat -v shows of
    // the keys that reached the shell while the program ran.
    void expectTheTerminalBack(const std::string& status, const std::string& typedAhead) {
        ASSERT_TRUE(kitty().noted("after"));
        EXPECT_EQ(kitty().note("status"), status);
        EXPECT_NE(kitty().note("before"), "");
        EXPECT_EQ(kitty().note("after"), kitty().note("before")) << "the terminal's settings";
        kitty().press("Escape x Return");
        ASSERT_TRUE(kitty().noted("keys"));
        EXPECT_EQ(kitty().note("keys"), typedAhead + "^[x\n");
    }

private:
    std::unique_ptr<KittySession> kitty_;
};

using ProgramInKitty = KittyCase;

TEST_F(ProgramInKitty, ShowsTheDialogueTakesItsKeysAndHandsTheKeyboardBack) {
    KittySession& kitty = this->kitty();
    ASSERT_TRUE(kitty.shows(4, "Hours:", "4,7"));
    // An answer edited with kitty's keys: 0, Home, Ins, 3 gives 30.
    kitty.press("1 Return 0 Home Insert 3");
    ASSERT_TRUE(kitty.shows(5, "Minutes: 30", "5,10"));
    kitty.press("Return 0 Return 1 2 8 Return 7 0 0 Return");
    ASSERT_TRUE(kitty.shows(14, "DIVX video bitrate should be: 933kbps", "15,0"));
    kitty.press("q");
    // The key that ended the pause reached the shell.
    expectTheTerminalBack("0\n", "q");
    // The screen holds the lines a redirected run of the same answers writes.
    const std::vector<std::string> expected = screenRowsOf(transcriptNamed("film"));
    const KittyScreen screen = kitty.screen();
    ASSERT_GE(screen.rows.size(), expected.size()) << described(screen);
    EXPECT_EQ(
        std::vector<std::string>(screen.rows.begin(), screen.rows.begin() + std::ssize(expected)),
        expected);
}

// A key of the PC as kitty gives it, and the key that stands for it on every terminal.
struct PcKey {
    const char* name;
    const char* keys;  // as xdotool names them
};

void PrintTo(const PcKey& key, std::ostream* out) { *out << key.keys; }

std::string pcKeyName(const ::testing::TestParamInfo<PcKey>& info) { return info.param.name; }

class KeyInKitty : public KittyCase, public ::testing::WithParamInterface<PcKey> {};

using TheBreakKey = KeyInKitty;
using ThePrinterKey = KeyInKitty;
using ThePauseKey = KeyInKitty;

TEST_P(TheBreakKey, BreaksTheRunOff) {
    ASSERT_TRUE(kitty().shows(4, "Hours:", "4,7"));
    kitty().press(std::string("1 2 ") + GetParam().keys);
    ASSERT_TRUE(kitty().shows(5, "Hit any key to return to system", "5,31"));
    EXPECT_EQ(kitty().screen().rows[4], "Hours: 12*Break*");
    kitty().press("k");
    expectTheTerminalBack("130\n", "");
}

// Printer echo on for the first answer: the line at Enter, and what the program writes
// next, the second prompt, until the same key switches it off again.
TEST_P(ThePrinterKey, SwitchesPrinterEchoOnAndOff) {
    ASSERT_TRUE(kitty().shows(4, "Hours:", "4,7"));
    const std::string key = GetParam().keys;
    kitty().press(key + " 1 Return " + key + " 3 0 Return");
    ASSERT_TRUE(kitty().shows(6, "Seconds:", "6,9"));
    EXPECT_EQ(kitty().note("printer"), "1\r\nMinutes: ");
    kitty().press("ctrl+c k");
    expectTheTerminalBack("130\n", "");
}

// The pause holds the run until a key that is not one of those it ignores (Ins, the lock
// keys, the modifiers alone, the break) ends it, and that key goes no further.
TEST_P(ThePauseKey, HoldsTheRunUntilAKeyThatItDrops) {
    ASSERT_TRUE(kitty().shows(4, "Hours:", "4,7"));
    kitty().press(std::string("1 ") + GetParam().keys +
                  " Insert Caps_Lock Caps_Lock Num_Lock Num_Lock Scroll_Lock Scroll_Lock Alt_L "
                  "Control_L Shift_L ctrl+Pause 2 3");
    ASSERT_TRUE(kitty().shows(4, "Hours: 13", "4,9"));
    kitty().press("ctrl+c k");
    expectTheTerminalBack("130\n", "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kitty, TheBreakKey, ::testing::Values(
    PcKey{"CtrlPause", "ctrl+Pause"},
    PcKey{"CtrlScrollLock", "ctrl+Scroll_Lock"},
    PcKey{"CtrlC", "ctrl+c"}), pcKeyName);
INSTANTIATE_TEST_SUITE_P(Kitty, ThePrinterKey, ::testing::Values(
    PcKey{"CtrlPrint", "ctrl+Print"},
    PcKey{"AltP", "alt+p"}), pcKeyName);
INSTANTIATE_TEST_SUITE_P(Kitty, ThePauseKey, ::testing::Values(
    PcKey{"CtrlNumLock", "ctrl+Num_Lock"},
    PcKey{"Pause", "Pause"},
    PcKey{"AltS", "alt+s"}), pcKeyName);
// clang-format on

}  // namespace
}  // namespace bitrate
