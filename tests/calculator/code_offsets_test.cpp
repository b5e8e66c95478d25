#include "calculator/code_offsets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "calculator/dialogue.h"
#include "runtime/run_frame.h"
#include "support/fake_run.h"

namespace bitrate {
namespace {

// The offsets are fixed for good: a report's address names the same step in every build.
TEST(CodeOffsets, EachStepHasAnOffsetOfItsOwnThatNeverChanges) {
    const struct {
        std::optional<CodeOffset> offset;
        std::uint16_t expected;
    } cases[] = {
        {offsetOfDialogueStep(1), 0x001E},       {offsetOfDialogueStep(6), 0x0064},
        {offsetOfDialogueStep(15), 0x00E2},      {offsetOfDialogueStep(20), 0x0128},
        {offsetOfStep(Step::addHours), 0x0152},  {offsetOfStep(Step::fileSize), 0x019A},
        {offsetOfStep(Step::videoRate), 0x01BE},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.offset);
        EXPECT_EQ(static_cast<std::uint16_t>(*c.offset), c.expected);
    }
    EXPECT_FALSE(offsetOfStep(Step::calledService)) << "located by the step that called it";
    std::set<CodeOffset> distinct;
    for (int step = 1; step <= 20; ++step) distinct.insert(offsetOfDialogueStep(step));
    for (int step = 1; step <= static_cast<int>(Step::videoRate); ++step)
        distinct.insert(*offsetOfStep(static_cast<Step>(step)));
    EXPECT_EQ(distinct.size(), 27u);
}

// A fault of the arithmetic names its step; one inside a service the step of the dialogue
// that called it.
TEST(CodeOffsets, TheDialoguesReportsNameTheOffsetOfTheFailingStep) {
    const struct {
        const char* answers;
        const char* report;
    } cases[] = {
        {"0\n0\n0\n128\n700\n", "Division by zero in module BITRATE  at address :01BE"},
        {"0\n0\n0\n0\n1e35\n", "Overflow in module BITRATE  at address :019A"},
        {"", "Input past end of file in module BITRATE  at address :0064"},
        {"1\n30\n", "Input past end of file in module BITRATE  at address :0080"},
    };
    for (const auto& c : cases) {
        RedirectedFakeRun redirected(c.answers);
        EXPECT_EQ(runProgram(redirected.run, runDialogue), 1);
        std::string written = redirected.written();
        // The segment changes from run to run: left out.
        const std::size_t at = written.rfind(" at address ");
        ASSERT_NE(at, std::string::npos) << written;
        written.erase(at + 12, 4);
        EXPECT_EQ(written.substr(written.rfind("\r\n", at) + 2), std::string(c.report) + "\r\n");
    }
}

}  // namespace
}  // namespace bitrate
