#include "calculator/command_line_answer.h"

#include <bit>
#include <cstdint>
#include <string_view>

#include "base/messages.h"
#include "base/uint128.h"
#include "calculator/bitrate_arithmetic.h"
#include "calculator/film_values.h"
#include "console/number_text.h"
#include "platform/operating_system.h"

namespace bitrate {
namespace {

// A whole Single of 1 or more in full digits. It is below 2^128, so its value is exact in
// 128 bits: no floating-point conversion (and so no part of the C library's maths) is used.
std::string wholeDigits(Single whole) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(whole);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 150;  // value = m x 2^exponent
    UInt128 value = (bits & 0x7FFFFF) | 0x800000;
    value = exponent >= 0 ? value << exponent : value >> -exponent;
    char digits[40];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return std::string(first, digits + sizeof digits);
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
