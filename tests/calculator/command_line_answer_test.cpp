// The command line answers as the dialogue does: over random answers, the dialogue's
// transcript (run in this process on the fake system) and the command line's answer for
// the same values agree, on both arithmetic backends.
#include "calculator/command_line_answer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "calculator/dialogue.h"
#include "console/number_text.h"
#include "runtime/run_frame.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

using Answers = std::array<std::string, 5>;  // hours, minutes, seconds, audio, size

// What the dialogue wrote behind its result label, or its report line when it has none.
std::string dialogueOutcome(const Answers& answers, bool software) {
    FakeSystem fake;
    FakeDescriptor typed;
    for (const std::string& answer : answers) typed.input += answer + "\n";
    const int input = fake.addDescriptor(typed);
    const int output = fake.addDescriptor();
    fake.setStandardHandles(input, output);
    fake.addDescriptor({}, 2);
    char no87[] = "NO87=";
    char* environment[] = {no87, nullptr};
    RunState run;
    run.sys = fake.calls();
    if (software) run.environment = environment;
    runProgram(run, runDialogue);
    const std::string& transcript = fake.descriptor(output).output;
    const std::string label = "\r\nDIVX video bitrate should be:";
    const std::size_t result = transcript.find(label);
    if (result == std::string::npos) {
        const std::size_t report = transcript.rfind("\r\n", transcript.size() - 3);
        return transcript.substr(report + 2, transcript.size() - report - 4);
    }
    const std::size_t start = result + label.size();
    return transcript.substr(start, transcript.find("kbps", start) - start);
}

// The answer for `request` as a process gives it, its options read first.
struct OneAnswer {
    Failure failure;
    Answer answer;
};
OneAnswer answerOnce(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request) {
    OneAnswer one;
    AnswerPlan plan;
    one.failure = readAnswerPlan(fpu, sys, request, plan);
    if (one.failure.status != 0) return one;
    one.answer.given = {request.time, {}, request.size, {}};
    one.failure = answerFilm(fpu, plan, request.audio, one.answer);
    return one;
}

// A random answer in one of the dialogue's number forms, at most about `largest`.
std::string randomAnswer(std::mt19937& random, double largest) {
    std::uniform_real_distribution<double> magnitude(0, largest);
    const double value = magnitude(random);
    char text[64];
    switch (random() % 6) {
        case 0: return std::to_string(static_cast<long>(value));
        case 1: std::snprintf(text, sizeof text, "%.2f", value); return text;
        case 2: std::snprintf(text, sizeof text, "%.3E", value); return text;
        case 3:
            std::snprintf(text, sizeof text, "&H%lX", static_cast<unsigned long>(value));
            return text;
        case 4: std::snprintf(text, sizeof text, "%.6g", value); return text;
        default: std::snprintf(text, sizeof text, "-%.1f", value / 50); return text;
    }
}

TEST(CommandLineAnswer, AgreesWithTheDialogueOverRandomAnswers) {
    std::mt19937 random(20261224);
    int answered = 0;
    // First the endings with no answer: faults of steps 7 and 5, a result below 1 kbps.
    const Answers endings[] = {{"0", "0", "0", "128", "700"},
                               {"0", "0", "0", "0", "0"},
                               {"0", "0", "1", "0", "1E38"},
                               {"1", "0", "0", "20000", "100"},
                               {"0", "0", "10", "8192", "10.001"}};
    for (int run = 0; run < 1500; ++run) {
        const Answers answers =
            run < 2 * std::ssize(endings)
                ? endings[run / 2]
                : Answers{randomAnswer(random, 3), randomAnswer(random, 200),
                          randomAnswer(random, 4000), randomAnswer(random, 2000),
                          randomAnswer(random, 40000)};
        const bool software = run % 2 == 1;
        const FpuBackend& fpu = selectFpu(software);
        const ConversionModeScope mode(fpu);
        const std::string time = answers[0] + ":" + answers[1] + ":" + answers[2];
        AnswerRequest request;
        request.time = time;
        request.audio = {answers[3]};
        request.size = answers[4];
        const OneAnswer outcome = answerOnce(fpu, posixSystemCalls(), request);
        SCOPED_TRACE(answers[0] + ", " + answers[1] + ", " + answers[2] + ", " + answers[3] + ", " +
                     answers[4] + (software ? " (software)" : ""));
        const std::string dialogue = dialogueOutcome(answers, software);
        ASSERT_FALSE(dialogue.empty());
        if (outcome.failure.status == 0) {
            ++answered;
            char text[longestSingleText];
            const Single value = std::stof(outcome.answer.videoKbps);
            EXPECT_EQ(std::string(text, singleTextByStages(fpu, value, text)), dialogue);
            EXPECT_EQ(outcome.answer.videoKbps, std::to_string(static_cast<long>(value)));
        } else {
            // No answer: a fault of the dialogue's with its text, or a result below 1 kbps.
            EXPECT_EQ(outcome.failure.status, 1);
            if (dialogue.find(" in module ") != std::string::npos) {
                EXPECT_EQ(outcome.failure.message,
                          dialogue.substr(0, dialogue.find(" in module ")));
            } else {
                EXPECT_LT(std::stof(dialogue), 1.0f);
            }
        }
    }
    EXPECT_GT(answered, 1000) << "most of the random answers leave room for the video";
}

// A reserve file counts with its size: a 5 MiB file leaves 695 of the 700 megabytes; a missing one is refused
// with the reason.
TEST(CommandLineAnswer, AReserveFileCountsWithItsSize) {
    FakeSystem fake;
    fake.files["/films/extras.mkv"].contents = std::string(5 << 20, 'x');
    const FpuBackend& fpu = selectFpu(false);
    const ConversionModeScope mode(fpu);
    AnswerRequest request;
    request.time = "1:30:00";
    request.audio = {"128"};
    request.size = "700";
    request.reserveFiles = {"/films/extras.mkv"};
    const SystemCalls sys = fake.calls();
    EXPECT_EQ(answerOnce(fpu, sys, request).answer.videoKbps, "926");
    request.reserveFiles = {"/films/missing.mkv"};
    const OneAnswer missing = answerOnce(fpu, sys, request);
    EXPECT_EQ(missing.failure.status, 2);
    EXPECT_EQ(missing.failure.message,
              "invalid reserve file '/films/missing.mkv' (No such file or directory)");
}

}  // namespace
}  // namespace bitrate
