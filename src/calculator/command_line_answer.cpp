#include "calculator/command_line_answer.h"

#include <charconv>
#include <string_view>

#include "base/messages.h"
#include "calculator/bitrate_arithmetic.h"
#include "calculator/film_values.h"
#include "console/number_text.h"
#include "platform/operating_system.h"

namespace bitrate {
namespace {

// A whole number in full digits, however large: every Single is exactly a double.
std::string wholeDigits(Single whole) {
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(whole),
                                   std::chars_format::fixed, 0);
    return std::string(digits, end.ptr);
}

// A Single in the text form of the dialogue, without the sign position of a positive one.
std::string numberText(const FpuBackend& fpu, Single value) {
    char text[32];
    const std::size_t length = singleTextByStages(fpu, value, text);
    std::string_view shown(text, length);
    if (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
    return std::string(shown);
}

AnswerOutcome failure(int status, std::string message) {
    return {status, {}, "bitrate: " + message + "\n"};
}

}  // namespace

AnswerOutcome answerRequest(const FpuBackend& fpu, const AnswerRequest& request) {
    BitrateVariables v;
    try {
        readTime(fpu, request.time, v);
        v.audioKbps = readAudio(fpu, request.audio);
        v.fileMegabytes = readSizeMegabytes(fpu, request.size, "size");
        const Single videoKbps = computeVideoBitrate(fpu, v);
        if (videoKbps < 1) {
            return failure(exitStatusNoAnswer, "no room for the video: the audio needs " +
                                                   numberText(fpu, v.audioKilobits) + " of the " +
                                                   numberText(fpu, v.fileKilobits) +
                                                   " kilobits there are");
        }
        return {0, wholeDigits(videoKbps) + "\n", {}};
    } catch (const ValueRefusal& refusal) {
        return {exitStatusBadUsage, {}, refusalText(refusal.what)};
    } catch (const RunTimeError& error) {
        return failure(exitStatusNoAnswer, std::string(messageText(error.id)));
    }
}

int answerFromCommandLine(const AnswerRequest& request, char** environment, const SystemCalls& sys,
                          int outputFd, int errorFd) {
    const FpuBackend& fpu = selectFpu(environmentValue(environment, "NO87") != nullptr);
    const ConversionModeScope mode(fpu);
    const AnswerOutcome outcome = answerRequest(fpu, request);
    if (!outcome.error.empty()) writeAll(sys, errorFd, outcome.error.data(), outcome.error.size());
    if (outcome.output.empty()) return outcome.status;
    return writeAnswerText(sys, outcome.output, outputFd, errorFd);
}

}  // namespace bitrate
