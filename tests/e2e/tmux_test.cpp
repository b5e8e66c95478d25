// The whole program inside a real tmux: the keys go in by send-keys, the screen comes back by
// capture-pane, as a user of tmux sees it. The server has a socket of its own, so it never
// meets a tmux the machine already runs, and needs no terminal of the test's.
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/outside_tools.h"
#include "support/transcripts.h"

namespace bitrate {
namespace {

using namespace std::chrono_literals;

// Generous: two cores may run eight builds beside the test.
constexpr auto tmuxPatience = 30s;

class TmuxSession {
public:
    // Starts a detached 80 x 25 session whose shell notes the terminal's settings, runs the
    // program with `term`, notes its status and the settings again, and stays.
    explicit TmuxSession(const std::string& term)
        : directory_(::testing::TempDir() + "bitrate_tmux_" + std::to_string(getpid())) {
        std::system(
            ("rm -rf " + shellQuoted(directory_) + " && mkdir -p " + shellQuoted(directory_))
                .c_str());
        std::string environment;
        for (const std::string& entry : withEntries(defaultEnvironment(), {"TERM=" + term}))
            environment += " " + shellQuoted(entry);
        for (const std::string& word : child::emulator()) environment += " " + shellQuoted(word);
        const std::string script = "stty -g > before; env -i" + environment + " " +
                                   shellQuoted(BITRATE_EXECUTABLE) + "; echo $? > status; " +
                                   "stty -g > after; exec sleep 600";
        started_ = tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + shellQuoted(directory_) +
                        " " + shellQuoted("sh -c " + shellQuoted(script)));
    }
    ~TmuxSession() {
        tmux("kill-server");
        std::system(("rm -rf " + shellQuoted(directory_)).c_str());
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_.status == 0; }
    const std::string& startError() const { return started_.output; }

    void sendText(const std::string& text) { tmux("send-keys -l " + shellQuoted(text)); }
    void sendKey(const std::string& name) { tmux("send-keys " + name); }

    // The pane's rows, trailing blanks removed, and where its cursor stands.
    std::vector<std::string> rows() {
        std::vector<std::string> lines;
        std::istringstream text(tmux("capture-pane -p").output);
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    std::string cursor() { return tmux("display-message -p '#{cursor_y},#{cursor_x}'").output; }

    template <typename Condition>
    bool waitFor(Condition condition) {
        return waitUntil(tmuxPatience, condition);
    }
    bool waitForRow(std::size_t row, const std::string& text) {
        return waitFor([&] {
            const std::vector<std::string> now = rows();
            return now.size() > row && now[row] == text;
        });
    }
    // What the shell wrote in the session's directory.
    std::string noted(const std::string& name) const { return fileText(directory_ + "/" + name); }

private:
    ToolResult tmux(const std::string& arguments) {
        return runTool("env -u TMUX tmux -S " + shellQuoted(directory_ + "/socket") + " " +
                       arguments);
    }

    std::string directory_;
    ToolResult started_;
};

TEST(ProgramInTmux, ShowsTheDialogueTakesItsKeysAndHandsTheTerminalBack) {
    if (installedProgram("tmux").empty())
        GTEST_SKIP() << "tmux is not installed (tools/dependencies test)";
    TmuxSession tmux("tmux-256color");
    ASSERT_TRUE(tmux.started()) << tmux.startError();
    ASSERT_TRUE(tmux.waitForRow(4, "Hours:"));
    EXPECT_TRUE(tmux.waitFor([&] { return tmux.cursor() == "4,7"; })) << tmux.cursor();
    tmux.sendText("1");
    tmux.sendKey("Enter");
    // An answer edited as tmux sends the keys: 0, Home, Ins, 3 gives 30.
    tmux.sendText("0");
    tmux.sendKey("Home");
    tmux.sendKey("IC");
    tmux.sendText("3");
    ASSERT_TRUE(tmux.waitForRow(5, "Minutes: 30"));
    EXPECT_TRUE(tmux.waitFor([&] { return tmux.cursor() == "5,10"; })) << tmux.cursor();
    for (const char* answer : {"", "0", "128", "700"}) {
        tmux.sendText(answer);
        tmux.sendKey("Enter");
    }
    ASSERT_TRUE(tmux.waitForRow(14, "DIVX video bitrate should be: 933kbps"));
    EXPECT_TRUE(tmux.waitFor([&] { return tmux.cursor() == "15,0"; })) << tmux.cursor();
    tmux.sendText("q");
    ASSERT_TRUE(tmux.waitFor([&] { return !tmux.noted("after").empty(); }));
    EXPECT_EQ(tmux.noted("status"), "0\n");
    // The screen holds the lines a redirected run of the same answers writes.
    const std::vector<std::string> expected = screenRowsOf(transcriptNamed("film"));
    const std::vector<std::string> rows = tmux.rows();
    ASSERT_GE(rows.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + std::ssize(expected)),
              expected);
    EXPECT_NE(tmux.noted("before"), "");
    EXPECT_EQ(tmux.noted("after"), tmux.noted("before")) << "the terminal's settings put back";
}

}  // namespace
}  // namespace bitrate
