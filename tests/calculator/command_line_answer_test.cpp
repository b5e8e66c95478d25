// The command line answers as the dialogue does: over random values of the whole range of a
// Single, the dialogue's transcript (run in this process on the fake system) and the command
// line's answer for the same values agree, on both arithmetic backends.
#include "calculator/command_line_answer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/shell_quote.h"
#include "calculator/dialogue.h"
#include "console/numeric_entry.h"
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

// A random value of 0 or more anywhere in the range of a Single, its exponent uniform over
// that range (1E-46, which reads as 0, to 1E+38), as one of the dialogue's number forms.
// Every form has a digit.
std::string randomValue(std::mt19937& random) {
    const int exponent = static_cast<int>(random() % 84) - 46;
    const double value =
        std::uniform_real_distribution<double>(1, 10)(random) * std::pow(10.0, exponent);
    char text[96];
    switch (random() % 7) {
        case 0: std::snprintf(text, sizeof text, "%.9g", value); return text;
        case 1: std::snprintf(text, sizeof text, "%.3E", value); return text;
        case 2:
            std::snprintf(text, sizeof text, "%.2fD%d", value / std::pow(10.0, exponent), exponent);
            return text;
        case 3: {
            // Hexadecimal reads 8000 to FFFF as negative 16-bit numbers: left out.
            const auto whole = static_cast<unsigned long>(std::fmod(value, 2147483648.0));
            std::snprintf(text, sizeof text, "&H%lX", whole < 0x8000 || whole > 0xFFFF ? whole : 0);
            return text;
        }
        case 4: return "0";
        default: std::snprintf(text, sizeof text, "%.6g", value); return text;
    }
}

// A random answer as films have them, at most about `largest`.
std::string typicalValue(std::mt19937& random, double largest) {
    const double value = std::uniform_real_distribution<double>(0, largest)(random);
    char text[64];
    switch (random() % 3) {
        case 0: return std::to_string(static_cast<long>(value));
        case 1: std::snprintf(text, sizeof text, "%.2f", value); return text;
        default: std::snprintf(text, sizeof text, "%.3E", value); return text;
    }
}

bool readsAsZero(const std::string& number) {
    Single value = 1;
    return convertItems(softwareFpu, number, EntryDescriptor{oneSingleItem}, {&value, 1}) &&
           value == 0;
}

// Every value the command line takes gives the dialogue's answer: its number where the
// dialogue shows one of 1 or more, its fault where the dialogue reports one.
TEST(CommandLineAnswer, AgreesWithTheDialogueOverTheWholeRangeOfASingle) {
    std::mt19937 random(20261224);
    int answered = 0;
    // The endings with no answer first: faults of steps 7 and 5, a result below 1 kbps; then
    // sizes whose bytes are beyond a Single while their kilobits are not.
    const Answers fixed[] = {{"0", "0", "1", "0", "1E38"},
                             {"1", "0", "0", "20000", "100"},
                             {"0", "0", "10", "8192", "10.001"},
                             {"0", "0", "1", "0", "3.3E32"},
                             {"0", "0", "1", "0", "4E34"}};
    for (int run = 0; run < 4000; ++run) {
        Answers answers;
        if (run < 2 * std::ssize(fixed)) {
            answers = fixed[run / 2];
        } else if (run % 4 == 0) {
            answers = {typicalValue(random, 3), typicalValue(random, 200),
                       typicalValue(random, 4000), typicalValue(random, 2000),
                       typicalValue(random, 40000)};
        } else {
            for (std::string& answer : answers) answer = randomValue(random);
        }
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
        if (readsAsZero(answers[0]) && readsAsZero(answers[1]) && readsAsZero(answers[2])) {
            // No running time: refused before the arithmetic, which would divide by it.
            EXPECT_EQ(outcome.failure.status, 2);
            EXPECT_EQ(outcome.failure.message, "invalid time " + quotedValue(time) + " (zero)");
            continue;
        }
        const std::string dialogue = dialogueOutcome(answers, software);
        ASSERT_FALSE(dialogue.empty());
        if (outcome.failure.status == 0) {
            ++answered;
            char text[longestSingleText];
            const Single value = std::strtof(outcome.answer.videoKbps.c_str(), nullptr);
            EXPECT_EQ(std::string(text, singleTextByStages(fpu, value, text)), dialogue);
            // In full digits, exactly the value: a Single is exact in a long double.
            const std::string& digits = outcome.answer.videoKbps;
            EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
            EXPECT_EQ(std::strtold(digits.c_str(), nullptr), static_cast<long double>(value));
        } else {
            // No answer: a fault of the dialogue's with its text, or a result below 1 kbps.
            EXPECT_EQ(outcome.failure.status, 1) << outcome.failure.message;
            if (dialogue.find(" in module ") != std::string::npos) {
                EXPECT_EQ(outcome.failure.message,
                          dialogue.substr(0, dialogue.find(" in module ")));
            } else {
                EXPECT_LT(std::strtof(dialogue.c_str(), nullptr), 1.0f) << dialogue;
            }
        }
    }
    EXPECT_GT(answered, 1000) << "random values over the whole range still leave many answers";
}

// The widest exact values a command line can give: numbers of 250 digits at both ends of a
// Single's range, an overhead of nearly 100% with as many, many tracks; the reverse
// question's whole bytes stay within the wide integers' capacity and come out.
TEST(CommandLineAnswer, TheWidestExactValuesStayWithinTheWideIntegers) {
    std::mt19937 random(20270108);
    const auto digits = [&](std::size_t count) {
        std::string text(count, '0');
        for (char& c : text) c = static_cast<char>('1' + random() % 9);
        return text;
    };
    const std::string large = "3" + digits(249) + "E-212";  // 3.x E+37
    const std::string small = "7" + digits(249) + "E-295";  // 7.x E-46, just not 0
    const std::string overhead = "99." + digits(248) + "%";
    const std::string reserves[] = {large + "kB", small + "B"};
    const std::string time = large + ":" + small + ":" + large;
    std::vector<std::string> tracks{large, small, small, large};
    std::string audio;
    for (const std::string& track : tracks) audio += (audio.empty() ? "" : ",") + track;
    AnswerRequest request;
    request.video = small;
    request.overhead = overhead;
    request.reserves = {reserves[0], reserves[1], "bd50"};
    request.format = AnswerFormat::json;
    AnswerPlan plan;
    FakeSystem fake;
    const Failure refused = readAnswerPlan(softwareFpu, fake.calls(), request, plan);
    ASSERT_EQ(refused.status, 0) << refused.message;
    Answer answer;
    answer.given = {time, audio, {}, {}};
    const std::string_view lists[] = {audio};
    const Failure failure = answerFilm(softwareFpu, plan, lists, answer);
    EXPECT_EQ(failure.status, 0) << failure.message;
    EXPECT_GT(answer.fileBytes.size(), 80u);
    EXPECT_EQ(answer.fileBytes.find_first_not_of("0123456789"), std::string::npos);
}

// A reserve file counts with its size: a 5 MiB file leaves 695 of the 700 megabytes; a
// missing one ends the answer with status 1, named, with the reason.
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
    EXPECT_EQ(missing.failure.status, 1);
    EXPECT_EQ(missing.failure.message, "'/films/missing.mkv': No such file or directory");
}

}  // namespace
}  // namespace bitrate
