// The whole program inside a real tmux: the keys go in by send-keys, the screen comes back by
// capture-pane, as a user of tmux sees it. The server has a socket of its own, so it never
// meets a tmux the machine already runs, and needs no terminal of the test's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/transcripts.h"

namespace bitrate {
namespace {

using namespace std::chrono_literals;

// Generous: two cores may run eight builds beside the test.
constexpr auto tmuxPatience = 30s;

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool tmuxInstalled() { return std::system("command -v tmux > /dev/null 2>&1") == 0; }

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

    // Polls until the condition holds; false at the deadline.
    template <typename Condition>
    bool waitFor(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + tmuxPatience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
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
    struct Result {
        int status = -1;
        std::string output;  // without its last line end
    };
    Result tmux(const std::string& arguments) {
        const std::string command = "env -u TMUX tmux -S " + shellQuoted(directory_ + "/socket") +
                                    " " + arguments + " 2>&1";
        Result result;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[4096];
        for (std::size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.output.append(buffer, count);
        result.status = pclose(pipe);
        if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
        return result;
    }

    std::string directory_;
    Result started_;
};

TEST(ProgramInTmux, ShowsTheDialogueTakesItsKeysAndHandsTheTerminalBack) {
    if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed (tools/dependencies test)";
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
    std::vector<std::string> expected;
    std::istringstream film(transcriptNamed("film").output);
    for (std::string line; std::getline(film, line);)
        expected.push_back(line.substr(0, line.size() - 1));
    const std::vector<std::string> rows = tmux.rows();
    ASSERT_GE(rows.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + std::ssize(expected)),
              expected);
    EXPECT_NE(tmux.noted("before"), "");
    EXPECT_EQ(tmux.noted("after"), tmux.noted("before")) << "the terminal's settings put back";
}

}  // namespace
}  // namespace bitrate
