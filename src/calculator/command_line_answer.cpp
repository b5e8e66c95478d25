#include "calculator/command_line_answer.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/messages.h"
#include "base/shell_quote.h"
#include "base/uint128.h"
#include "calculator/batch.h"
#include "calculator/bitrate_arithmetic.h"
#include "calculator/film_values.h"
#include "console/number_text.h"
#include "platform/diagnostic.h"
#include "platform/operating_system.h"

namespace bitrate {
namespace {

// The digits of `n`, the last `decimals` of them behind a point.
std::string digitsOf(UInt128 n, int decimals) {
    char digits[48];
    char* first = digits + sizeof digits;
    for (int place = 0; n != 0 || place <= decimals; ++place) {
        if (place == decimals && decimals > 0) *--first = '.';
        *--first = static_cast<char>('0' + static_cast<int>(n % 10));
        n /= 10;
    }
    return std::string(first, digits + sizeof digits);
}

// A Single of 0 or more in decimal digits with `decimals` places (at most 3), rounded to
// nearest (ties to even) or up. A Single is m x 2^e with m below 2^24, so every step is
// exact in 128 bits, and no floating-point conversion (nor the C library's maths) is used.
enum class Rounding : std::uint8_t { nearest, up };
std::string decimalText(Single value, int decimals, Rounding rounding) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const int field = static_cast<int>((bits >> 23) & 0xFF);
    const int exponent = (field == 0 ? 1 : field) - 150;
    UInt128 scaled = (bits & 0x7FFFFF) | (field == 0 ? 0u : 0x800000u);
    if (exponent >= 0) {  // a whole number, below 2^128
        std::string text = digitsOf(scaled << exponent, 0);
        if (decimals > 0) text.append(".").append(static_cast<std::size_t>(decimals), '0');
        return text;
    }
    for (int place = 0; place < decimals; ++place) scaled *= 10;
    const int shift = -exponent;
    UInt128 kept = 0;
    bool more = rounding == Rounding::up && scaled != 0;  // what lies beyond 2^-128 is below half
    if (shift < 128) {
        kept = scaled >> shift;
        const UInt128 dropped = scaled - (kept << shift);
        const UInt128 half = UInt128{1} << (shift - 1);
        more = rounding == Rounding::up ? dropped != 0
                                        : dropped > half || (dropped == half && (kept & 1) != 0);
    }
    return digitsOf(kept + (more ? 1 : 0), decimals);
}

// A Single in the text form of the dialogue, without the sign position of a positive one.
std::string numberText(const FpuBackend& fpu, Single value) {
    char text[32];
    const std::size_t length = singleTextByStages(fpu, value, text);
    std::string_view shown(text, length);
    if (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
    return std::string(shown);
}

// A value as a plain decimal number, exact to three places: what JSON and CSV readers take.
std::string plainNumber(Single value) {
    std::string text = decimalText(std::fabs(value), 3, Rounding::nearest);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return (std::signbit(value) && text != "0" ? "-" : "") + text;
}

// megabytes x 1048576, stored once.
Single bytesOf(const FpuBackend& fpu, Single megabytes) {
    StepArithmetic a{fpu};
    Single bytes = 0;
    a.store(a.multiply(megabytes, Single{1048576}), bytes, Step::calledService);
    return bytes;
}

// The overhead: N% of the size, or a size of its own.
void readOverhead(const FpuBackend& fpu, std::string_view text, AnswerPlan& plan) {
    if (!isGiven(text)) return;
    if (!text.ends_with('%')) {
        plan.overheadMegabytes = readSizeMegabytes(fpu, text, "overhead", ValueRange::notNegative);
        return;
    }
    const Single percent =
        readNumber(fpu, text.substr(0, text.size() - 1), "overhead", text, ValueRange::any);
    if (!(percent >= 0 && percent < 100)) {
        throw ValueRefusal{"invalid overhead " + quotedValue(text) +
                           " (not from 0% to below 100%)"};
    }
    plan.overheadPercent = percent;
}

// The size of a file that shares the medium, in megabytes.
Single fileMegabytes(const FpuBackend& fpu, const SystemCalls& sys, std::string_view path) {
    struct stat status {};
    if (sys.fileStatus(std::string(path).c_str(), &status) != 0) {
        throw ValueRefusal{"invalid reserve file " + quotedValue(path) + " (" +
                           std::strerror(errno) + ")"};
    }
    return megabytesOfBytes(fpu, static_cast<std::uint64_t>(status.st_size));
}

// The reserve: every size and file summed in the extended format, stored once.
Single readReserve(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request) {
    StepArithmetic a{fpu};
    Extended sum{};
    for (const std::string_view size : request.reserves) {
        sum = a.add(sum, readSizeMegabytes(fpu, size, "reserve", ValueRange::notNegative));
    }
    for (const std::string_view path : request.reserveFiles) {
        sum = a.add(sum, fileMegabytes(fpu, sys, path));
    }
    Single reserve = 0;
    a.store(sum, reserve, Step::calledService);
    return reserve;
}

// Frames a second: a number, or a ratio N/M stored once as N / M.
Single readFps(const FpuBackend& fpu, std::string_view text) {
    const std::size_t slash = text.find('/');
    constexpr ValueRange positive = ValueRange::positive;
    if (slash == std::string_view::npos) return readNumber(fpu, text, "frame rate", text, positive);
    StepArithmetic a{fpu};
    Single fps = 0;
    a.store(a.divide(readNumber(fpu, text.substr(0, slash), "frame rate", text, positive),
                     readNumber(fpu, text.substr(slash + 1), "frame rate", text, positive)),
            fps, Step::calledService);
    return fps;
}

void readFrame(const FpuBackend& fpu, const AnswerRequest& request, AnswerPlan& plan) {
    const std::size_t by = request.frame.find('x');
    if (by == std::string_view::npos) {
        throw ValueRefusal{"invalid frame " + quotedValue(request.frame) + " (not WxH)"};
    }
    plan.width =
        readNumber(fpu, request.frame.substr(0, by), "frame", request.frame, ValueRange::positive);
    plan.height =
        readNumber(fpu, request.frame.substr(by + 1), "frame", request.frame, ValueRange::positive);
    plan.fps = readFps(fpu, request.fps);
    plan.layout.framed = true;
}

// The bits per pixel and frame of `videoKbps`: pixelRate <- W x H x fps, then
// bitsPerPixel <- videoKbps x 1024 (1000 with --si) / pixelRate, each stored once.
Single bitsPerPixel(const FpuBackend& fpu, const AnswerPlan& plan, Single videoKbps) {
    StepArithmetic a{fpu};
    Single pixelRate = 0, bits = 0;
    a.store(a.multiply(a.multiply(plan.width, plan.height), plan.fps), pixelRate,
            Step::calledService);
    a.store(a.divide(a.multiply(videoKbps, plan.si ? Single{1000} : Single{1024}), pixelRate), bits,
            Step::calledService);
    return bits;
}

void readReverseQuestion(const FpuBackend& fpu, const AnswerRequest& request, AnswerPlan& plan) {
    plan.layout.reverse = true;
    if (isGiven(request.sizeUnit)) plan.layout.sizeUnit = request.sizeUnit;
    plan.sizeUnitBytes = unitBytes(plan.layout.sizeUnit);
    if (plan.sizeUnitBytes == 0) {
        throw ValueRefusal{"invalid size unit " + quotedValue(plan.layout.sizeUnit)};
    }
    plan.videoKbps =
        readNumber(fpu, request.video, "video bit rate", request.video, ValueRange::notNegative);
}

// The reverse question: the file size for the video rate of --video, rounded up, in the unit
// of --size-unit (two decimals, whole bytes for B).
void answerFileSize(const FpuBackend& fpu, const AnswerPlan& plan, BitrateVariables& v,
                    Answer& answer) {
    v.videoKbps = plan.videoKbps;
    StepArithmetic a{fpu};
    BitratePlan steps{0, plan.si};
    a.store(a.add(plan.overheadMegabytes, plan.reserveMegabytes), steps.keptMegabytes,
            Step::calledService);
    const Single megabytes = computeFileMegabytes(fpu, v, steps, plan.overheadPercent);
    Single size = 0;
    a.store(
        a.divide(a.multiply(megabytes, Single{1048576}), extendedFromUnsigned(plan.sizeUnitBytes)),
        size, Step::calledService);
    answer.fileSize = decimalText(size, plan.sizeUnitBytes == 1 ? 0 : 2, Rounding::up);
    answer.fileBytes = decimalText(bytesOf(fpu, megabytes), 0, Rounding::up);
    answer.videoKbps = plainNumber(v.videoKbps);
}

Failure answerBitrate(const FpuBackend& fpu, const AnswerPlan& plan, BitrateVariables& v,
                      Answer& answer) {
    v.fileMegabytes = readSizeMegabytes(fpu, answer.given.size, "size", ValueRange::any);
    const Single sizeMegabytes = v.fileMegabytes;
    StepArithmetic a{fpu};
    BitratePlan steps{0, plan.si};
    Single overheadMegabytes = plan.overheadMegabytes;
    if (plan.overheadPercent != 0) {
        a.store(a.divide(a.multiply(v.fileMegabytes, plan.overheadPercent), Single{100}),
                overheadMegabytes, Step::calledService);
    }
    a.store(a.add(overheadMegabytes, plan.reserveMegabytes), steps.keptMegabytes,
            Step::calledService);
    const Single videoKbps = computeVideoBitrate(fpu, v, steps);
    if (videoKbps < 1) {
        const Single perMegabyte = plan.si ? Single{8388.608f} : Single{8192};
        std::string message =
            "no room for the video: the audio needs " + numberText(fpu, v.audioKilobits);
        if (steps.keptMegabytes != 0) {
            message +=
                ", the overhead and reserve " + numberText(fpu, steps.keptMegabytes * perMegabyte);
        }
        return {exitStatusNoAnswer, message + " of the " +
                                        numberText(fpu, sizeMegabytes * perMegabyte) +
                                        " kilobits there are"};
    }
    answer.videoKbps = decimalText(videoKbps, 0, Rounding::nearest);
    // Only where it is shown: its Single overflows for sizes whose kilobits do not.
    if (plan.sizeInBytes) {
        answer.sizeBytes = decimalText(bytesOf(fpu, sizeMegabytes), 0, Rounding::nearest);
    }
    if (plan.layout.framed) {
        answer.bitsPerPixel = decimalText(bitsPerPixel(fpu, plan, videoKbps), 3, Rounding::nearest);
    }
    return {};
}

}  // namespace

Failure readAnswerPlan(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                       AnswerPlan& plan) {
    plan = {};
    plan.si = request.si;
    plan.sizeInBytes = request.format == AnswerFormat::json;
    try {
        readOverhead(fpu, request.overhead, plan);
        plan.reserveMegabytes = readReserve(fpu, sys, request);
        if (isGiven(request.frame)) readFrame(fpu, request, plan);
        if (isGiven(request.video)) readReverseQuestion(fpu, request, plan);
        return {};
    } catch (const ValueRefusal& refusal) {
        return {exitStatusBadUsage, refusal.what};
    } catch (const RunTimeError& error) {
        return {exitStatusNoAnswer, std::string(messageText(error.id))};
    }
}

Failure answerFilm(const FpuBackend& fpu, const AnswerPlan& plan,
                   std::span<const std::string_view> audioLists, Answer& answer) {
    BitrateVariables v;
    try {
        readTime(fpu, answer.given.time, v);
        v.audioKbps = readAudio(fpu, audioLists);
        if (plan.layout.reverse) {
            answerFileSize(fpu, plan, v, answer);
        } else if (Failure failure = answerBitrate(fpu, plan, v, answer); failure.status != 0) {
            return failure;
        }
        answer.timeSeconds = plainNumber(v.totalSeconds);
        answer.audioKbps = plainNumber(v.audioKbps);
        return {};
    } catch (const ValueRefusal& refusal) {
        return {exitStatusBadUsage, refusal.what};
    } catch (const RunTimeError& error) {
        return {exitStatusNoAnswer, std::string(messageText(error.id))};
    }
}

int answerFromCommandLine(const AnswerRequest& request, char** environment, const SystemCalls& sys,
                          int inputFd, int outputFd, int errorFd) {
    const FpuBackend& fpu = selectFpu(environmentValue(environment, "NO87") != nullptr);
    const ConversionModeScope mode(fpu);
    AnswerPlan plan;
    if (const Failure failure = readAnswerPlan(fpu, sys, request, plan); failure.status != 0) {
        if (failure.status == exitStatusBadUsage)
            return refuseCommandLine(sys, errorFd, failure.message);
        writeDiagnostic(sys, errorFd, failure.message);
        return failure.status;
    }
    if (request.batch) return answerBatch(fpu, sys, request, plan, inputFd, outputFd, errorFd);
    // The audio lists joined as one, as the formats give the values.
    std::string audio;
    for (const std::string_view list : request.audio)
        audio.append(audio.empty() ? "" : ",").append(list);
    Answer answer;
    answer.given = {request.time, audio, request.size, {}};
    if (const Failure failure = answerFilm(fpu, plan, request.audio, answer); failure.status != 0) {
        if (failure.status == exitStatusBadUsage)
            return refuseCommandLine(sys, errorFd, failure.message);
        writeDiagnostic(sys, errorFd, failure.message);
        return failure.status;
    }
    const AnswerFormatEntry& format = answerFormat(request.format.value_or(AnswerFormat::text));
    std::string text;
    format.header(text, plan.layout);
    format.answer(text, plan.layout, answer);
    return writeAnswerText(sys, text, outputFd, errorFd);
}

}  // namespace bitrate
