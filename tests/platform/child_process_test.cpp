// Finding a program on PATH, and keeping the end of what a child writes.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace bitrate {
namespace {

TEST(ChildProcess, AProgramIsFoundInTheFirstFolderOfPathThatHoldsAFileOfThatName) {
    FakeSystem fake;
    fake.files["/opt/bin/ffmpeg"] = {};
    fake.files["/usr/bin/ffmpeg"] = {};
    fake.files["/home/u/ffmpeg"].directory = true;
    fake.files["./ffmpeg"] = {};
    const SystemCalls sys = fake.calls();
    struct Case {
        std::string path;
        std::string found;
    };
    const Case cases[] = {
        {"PATH=/usr/bin:/opt/bin", "/usr/bin/ffmpeg"},
        {"PATH=/nowhere:/opt/bin", "/opt/bin/ffmpeg"},
        {"PATH=/home/u:/usr/bin", "/usr/bin/ffmpeg"},  // a folder of the name is no program
        {"PATH=/nowhere::/usr/bin", "./ffmpeg"},       // an empty entry: the current folder
        {"PATH=/nowhere", ""},
        {"PATH=", "./ffmpeg"},
        {"HOME=/home/u", "/usr/bin/ffmpeg"},  // no PATH: the usual folders
    };
    for (const Case& c : cases) {
        std::string entry = c.path;
        char* environment[] = {entry.data(), nullptr};
        EXPECT_EQ(findProgram(sys, environment, "ffmpeg"), c.found) << c.path;
    }
}

TEST(ChildProcess, TheTailKeptStartsAtALineWhereItCuts) {
    std::string tail;
    keepTail(tail, "first line\nsecond line\n", 100);
    EXPECT_EQ(tail, "first line\nsecond line\n");
    keepTail(tail, "third line\n", 20);
    EXPECT_EQ(tail, "third line\n");
    keepTail(tail, std::string(30, 'x'), 20);
    EXPECT_EQ(tail, std::string(20, 'x'));
}

}  // namespace
}  // namespace bitrate
