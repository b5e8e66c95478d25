/*
 * Turns the options and values of a command line into an answer's text and an exit status. The
 * options are read once into an AnswerPlan, and a film is then worked out under it in one of two
 * directions: the video bit rate from a file size, in Singles, or the file size from a video bit
 * rate, in exact decimals. Exact values travel beside the Singles where plan.exact asks for them,
 * so that flag is settled before the first value is read. The readers throw on a refused value or
 * a run-time error; readAnswerPlan and answerFilm catch both and return a Failure.
 */
#include "calculator/command_line_answer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/shell_quote.h"
#include "base/uint128.h"
#include "calculator/batch.h"
#include "calculator/bitrate_arithmetic.h"
#include "calculator/encode_answer.h"
#include "calculator/exact_decimal.h"
#include "calculator/exact_fraction.h"
#include "calculator/film_values.h"
#include "calculator/media_answer.h"
#include "console/number_text.h"
#include "platform/diagnostic.h"
#include "platform/named_file.h"
#include "platform/operating_system.h"

namespace bitrate {
namespace {

// The digits of `n`, the last `decimals` of them behind a point.
std::string digitsOf(UInt128 n, int decimals) {
    // A 128-bit number has at most 39 digits, so the point and a few leading zeros fit too. The
    // digits are written from the end backwards.
    char digits[48];
    char* first = digits + sizeof digits;
    // The loop runs for at least decimals + 1 digits, so a small number gets its leading zeros: 5
    // with 3 decimals gives 0.005, and 0 with none gives 0.
    for (int place = 0; n != 0 || place <= decimals; ++place) {
        if (place == decimals && decimals > 0) *--first = '.';
        *--first = static_cast<char>('0' + static_cast<int>(n % 10));
        n /= 10;
    }
    return std::string(first, digits + sizeof digits);
}

// A Single of 0 or more in decimal digits with `decimals` places (at most 3), rounded to
// nearest, ties to even. A Single is m x 2^e with m below 2^24, so every step is exact in
// 128 bits, and no floating-point conversion (nor the C library's maths) is used.
std::string decimalText(Single value, int decimals) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const int field = static_cast<int>((bits >> 23) & 0xFF);
    // The significand is taken as a whole number, hence 150: the bias of 127 plus 23 fraction
    // bits. 1.5 has field 127 and becomes 12582912 x 2^-23. A field of 0 (zero and the subnormals)
    // has no hidden bit and shares the exponent of field 1. The value must be finite.
    const int exponent = (field == 0 ? 1 : field) - 150;
    UInt128 scaled = (bits & 0x7FFFFF) | (field == 0 ? 0u : 0x800000u);
    if (exponent >= 0) {  // a whole number, below 2^128
        std::string text = digitsOf(scaled << exponent, 0);
        if (decimals > 0) text.append(".").append(static_cast<std::size_t>(decimals), '0');
        return text;
    }
    // Scaling comes before the rounding, so the value is rounded once, at its last shown place.
    // The product stays below 2^34.
    for (int place = 0; place < decimals; ++place) scaled *= 10;
    const int shift = -exponent;
    UInt128 kept = 0;
    bool more = false;  // what lies beyond 2^-128 is below half
    // Shifting a 128-bit number by 128 or more is undefined, so that case is left at 0. Below 128
    // the shift is at least 1, which keeps shift - 1 valid.
    if (shift < 128) {
        kept = scaled >> shift;
        const UInt128 dropped = scaled - (kept << shift);
        const UInt128 half = UInt128{1} << (shift - 1);
        // A tie goes up only from an odd number: 1.5 keeps 1 and drops exactly half, giving 2,
        // while 2.5 keeps 2 and stays 2.
        more = dropped > half || (dropped == half && (kept & 1) != 0);
    }
    return digitsOf(kept + (more ? 1 : 0), decimals);
}

// A whole Single, exactly.
ExactDecimal exactOfWholeSingle(Single whole) {
    // The sign is not looked at, and the value must be 1 or more: the exponent is then at least
    // -23, which keeps the right shift below within 32 bits. answerBitrate turns results below 1
    // away before it calls this.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(whole);
    const int field = static_cast<int>((bits >> 23) & 0xFF);
    const std::uint32_t significand = (bits & 0x7FFFFF) | (field == 0 ? 0u : 0x800000u);
    const int exponent = (field == 0 ? 1 : field) - 150;
    if (exponent >= 0)
        return {shiftedLeft(wideOf(significand), static_cast<unsigned>(exponent)), 0};
    // The bits shifted out are all zero because the number is whole: 1500 is 12288000 x 2^-13, and
    // 12288000 >> 13 is 1500 again.
    return exactOf(significand >> -exponent);
}

// A Single as a message gives it: a whole number in full digits (43200000, not the
// dialogue's 4.32E+07), any other in the dialogue's form with a 0 before its point.
std::string messageNumber(const FpuBackend& fpu, Single value) {
    // The sign is set apart because both branches format the magnitude. A negative zero gets none.
    const std::string sign = std::signbit(value) && value != 0 ? "-" : "";
    // The finite test keeps infinities and NaNs away from decimalText, which cannot express them.
    if (std::isfinite(value) && roundDown(value) == value) {
        return sign + decimalText(std::fabs(value), 0);
    }
    char text[32];
    std::string_view shown(text, singleTextByStages(fpu, std::fabs(value), text));
    shown.remove_prefix(1);  // the sign position
    return sign + (shown.front() == '.' ? "0" : "") + std::string(shown);
}

// The exact values are read only where a figure needs them.
ExactDecimal* ifExact(const AnswerPlan& plan, ExactDecimal& value) {
    // This looks at plan.exact at the moment of the call, so the flag must be final before any
    // option is read.
    return plan.exact ? &value : nullptr;
}

// The overhead: N% of the size, or a size of its own.
void readOverhead(const FpuBackend& fpu, std::string_view text, AnswerPlan& plan) {
    // At most one of the two forms is stored; the other keeps its 0, and answerBitrate tells them
    // apart by overheadPercent.
    if (!isGiven(text)) return;
    if (!text.ends_with('%')) {
        plan.overheadMegabytes = readSizeMegabytes(fpu, text, "overhead", ValueRange::notNegative,
                                                   plan.si, ifExact(plan, plan.overheadBytes));
        return;
    }
    const Single percent = readNumber(fpu, text.substr(0, text.size() - 1), "overhead", text,
                                      ValueRange::any, ifExact(plan, plan.overheadPercentExact));
    // The range is checked here, not by readNumber, so that the message can name both limits.
    // Written as a negated test, it refuses a NaN too. 100% must stay out because answerFileSize
    // divides by 100 - N.
    if (!(percent >= 0 && percent < 100)) {
        throw ValueRefusal{"invalid overhead " + quotedValue(text) +
                           " (not from 0% to below 100%)"};
    }
    plan.overheadPercent = percent;
}

// The reserve: every size and file summed in the extended format, stored once.
void readReserve(const FpuBackend& fpu, const AnswerRequest& request,
                 std::span<const std::uint64_t> fileSizes, AnswerPlan& plan) {
    StepArithmetic a{fpu};
    // Storing after each addition would round each time: as Singles, 16777216 + 1 + 1 stays at
    // 16777216, while one store at the end gives 16777218.
    Extended sum{};
    for (const std::string_view size : request.reserves) {
        ExactDecimal bytes;
        sum = a.add(sum, readSizeMegabytes(fpu, size, "reserve", ValueRange::notNegative, plan.si,
                                           ifExact(plan, bytes)));
        // The exact total is built beside the rounded one and takes the same items, so the two
        // describe the same reserve.
        if (plan.exact) plan.reserveBytes = exactSum(plan.reserveBytes, bytes);
    }
    for (const std::uint64_t bytes : fileSizes) {
        sum = a.add(sum, megabytesOfBytes(fpu, bytes));
        if (plan.exact) plan.reserveBytes = exactSum(plan.reserveBytes, exactOf(bytes));
    }
    a.store(sum, plan.reserveMegabytes, Step::calledService);
}

// Frames a second: a number, or a ratio N/M stored once as N / M; exactly, N / M.
void readFps(const FpuBackend& fpu, std::string_view text, AnswerPlan& plan) {
    const std::size_t slash = text.find('/');
    constexpr ValueRange positive = ValueRange::positive;
    // The divisor starts at 1, so a plain number N becomes N / 1, and the quotient below has a
    // divisor other than 0 even when no exact values are read.
    ExactDecimal exact, over = exactOf(1);
    if (slash == std::string_view::npos) {
        plan.fps = readNumber(fpu, text, "frame rate", text, positive, ifExact(plan, exact));
    } else {
        StepArithmetic a{fpu};
        a.store(a.divide(readNumber(fpu, text.substr(0, slash), "frame rate", text, positive,
                                    ifExact(plan, exact)),
                         readNumber(fpu, text.substr(slash + 1), "frame rate", text, positive,
                                    ifExact(plan, over))),
                plan.fps, Step::calledService);
    }
    // This stays a fraction because a ratio such as 30000/1001 has no finite decimal form;
    // plan.fps holds it rounded to a Single.
    plan.fpsExact = fractionQuotient(fractionOf(exact), fractionOf(over));
    plan.fpsGiven = true;
}

void readFrame(const FpuBackend& fpu, const AnswerRequest& request, AnswerPlan& plan) {
    // The split is at the first small x: 640x480 gives 640 and 480. Both halves are read with the
    // whole text passed along as well.
    const std::size_t by = request.frame.find('x');
    if (by == std::string_view::npos) {
        throw ValueRefusal{"invalid frame " + quotedValue(request.frame) + " (not WxH)"};
    }
    plan.width = readNumber(fpu, request.frame.substr(0, by), "frame", request.frame,
                            ValueRange::positive, ifExact(plan, plan.widthExact));
    plan.height = readNumber(fpu, request.frame.substr(by + 1), "frame", request.frame,
                             ValueRange::positive, ifExact(plan, plan.heightExact));
    plan.frameGiven = true;
    // This flag makes answerBitrate work out the bits per pixel, which also needs plan.fps above 0
    // as a factor of the divisor.
    plan.layout.framed = true;
}

// The bits per pixel and frame of `videoKbps`: pixelRate <- W x H x fps, then
// bitsPerPixel <- videoKbps x 1024 (1000 with --si) / pixelRate, each stored once.
Single bitsPerPixel(const FpuBackend& fpu, const AnswerPlan& plan, Single videoKbps) {
    // For 640 x 480 at 25 frames a second and 1000 kbps the pixel rate is 7680000, and 1024000 /
    // 7680000 is about 0.133.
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
    plan.layout.sizeUnit = isGiven(request.sizeUnit) ? request.sizeUnit
                           : plan.si                 ? std::string_view("MB")
                                                     : std::string_view("MiB");
    plan.sizeUnitBytes = unitBytes(plan.layout.sizeUnit);
    // A unit of 0 bytes is how unitBytes reports a name it does not know.
    if (plan.sizeUnitBytes == 0) {
        throw ValueRefusal{"invalid size unit " + quotedValue(plan.layout.sizeUnit)};
    }
    // Just the exact value is kept and the returned Single is dropped. No ifExact is needed: a
    // given video rate has already set plan.exact.
    readNumber(fpu, request.video, "video bit rate", request.video, ValueRange::notNegative,
               &plan.videoKbps);
}

// Bits in a kilobit, and bytes in one.
std::uint32_t bitsPerKilobit(const AnswerPlan& plan) { return plan.si ? 1000 : 1024; }
// Both bases divide by 8 without a remainder: 1024 gives 128 and 1000 gives 125.
std::uint32_t bytesPerKilobit(const AnswerPlan& plan) { return bitsPerKilobit(plan) / 8; }

// The reverse question, worked out exactly from the values as written: the file holds the
// video and the audio for the running time and what is kept, and the overhead's share of
// it; its bytes rounded up, its size in the unit asked for rounded up from them.
void answerFileSize(const AnswerPlan& plan, const ExactDecimal& seconds,
                    const ExactDecimal& audioKbps, Answer& answer) {
    // One hour at 1000 + 128 kbps is 3600 x 1128 x 128 = 519782400 bytes.
    const ExactDecimal content = exactProduct(
        exactProduct(seconds, exactSum(plan.videoKbps, audioKbps)), exactOf(bytesPerKilobit(plan)));
    const ExactDecimal kept = exactSum(plan.overheadBytes, plan.reserveBytes);
    // bytes <- (content + kept) x 100 / (100 - N)
    const ExactDecimal hundred = exactOf(100);
    // The overhead is a share of the finished file, not of its content. With 10%, 519782400 x 100
    // / 90 = 577536000, a tenth of which is 57753600, leaving the content exactly. The divisor is
    // above 0 because readOverhead refuses 100% and more. Rounding up keeps the content from being
    // short of room.
    const WideUnsigned bytes =
        exactCeilingOfQuotient(exactProduct(exactSum(content, kept), hundred),
                               exactDifference(hundred, plan.overheadPercentExact));
    answer.fileBytes = decimalDigits(bytes);
    answer.fileSize = sizeInUnit(bytes, plan.sizeUnitBytes);
    answer.videoKbps = exactText(plan.videoKbps);
    answer.videoBitsPerSecond =
        exactText(exactProduct(plan.videoKbps, exactOf(bitsPerKilobit(plan))));
}

Failure answerBitrate(const FpuBackend& fpu, const AnswerPlan& plan, BitrateVariables& v,
                      Answer& answer) {
    ExactDecimal sizeBytes;
    v.fileMegabytes = readSizeMegabytes(fpu, answer.given.size, "size", ValueRange::any, plan.si,
                                        ifExact(plan, sizeBytes));
    // The size is set aside before computeVideoBitrate is handed v, so that the message below
    // quotes the size as it was read.
    const Single sizeMegabytes = v.fileMegabytes;
    StepArithmetic a{fpu};
    BitratePlan steps{0, plan.si};
    Single overheadMegabytes = plan.overheadMegabytes;
    // A percentage is taken of the whole file: 2% of 700 megabytes is 14. Without one, the
    // overhead given as a size stands, or 0.
    if (plan.overheadPercent != 0) {
        a.store(a.divide(a.multiply(v.fileMegabytes, plan.overheadPercent), Single{100}),
                overheadMegabytes, Step::calledService);
    }
    a.store(a.add(overheadMegabytes, plan.reserveMegabytes), steps.keptMegabytes,
            Step::calledService);
    const Single videoKbps = computeVideoBitrate(fpu, v, steps);
    // No room covers zero and negative results as well as fractions. Returning here also keeps
    // them from exactOfWholeSingle.
    if (videoKbps < 1) {
        // Kilobits in a megabyte of 1048576 bytes: 1048576 x 8 / 1024 = 8192, or 8388.608 where a
        // kilobit is 1000 bits. The message thus gives its figures in the same unit as the
        // audio's.
        const Single perMegabyte = plan.si ? Single{8388.608f} : Single{8192};
        std::string message =
            "no room for the video: the audio needs " + messageNumber(fpu, v.audioKilobits);
        if (steps.keptMegabytes != 0) {
            message += ", the overhead and reserve " +
                       messageNumber(fpu, steps.keptMegabytes * perMegabyte);
        }
        return {exitStatusNoAnswer, message + " of the " +
                                        messageNumber(fpu, sizeMegabytes * perMegabyte) +
                                        " kilobits there are"};
    }
    answer.videoKbps = decimalText(videoKbps, 0);
    if (plan.exact) {
        // A size such as 1.1 x 1048576 = 1153433.6 bytes is not whole; it is shown rounded down,
        // as 1153433, so that the limit is not overstated.
        answer.sizeBytes = decimalDigits(exactFloor(sizeBytes));
        answer.videoBitsPerSecond =
            exactText(exactProduct(exactOfWholeSingle(videoKbps), exactOf(bitsPerKilobit(plan))));
    }
    if (plan.layout.framed)
        answer.bitsPerPixel = decimalText(bitsPerPixel(fpu, plan, videoKbps), 3);
    return {};
}

}  // namespace

Failure readAnswerPlan(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                       AnswerPlan& plan) {
    // The plan is cleared first, so nothing survives from an earlier use. After a failure it may
    // be partly filled and is not to be used.
    plan = {};
    plan.si = request.si;
    // The optional is dereferenced directly, so the name must be one that containerNamed knows by
    // the time it gets here.
    if (isGiven(request.container)) plan.container = *containerNamed(request.container);
    // This must come before the readers below, which consult it through ifExact. A plain
    // size-to-bit-rate question in another format than JSON leaves it false.
    plan.exact = request.format == AnswerFormat::json || isGiven(request.video) ||
                 plan.container != Container::none || !request.inputs.empty();
    std::vector<std::uint64_t> fileSizes;
    // The files are opened just for their sizes and closed at once. This runs before the options
    // are read, so a problem with a file is reported ahead of a refused value.
    for (const std::string_view path : request.reserveFiles) {
        const NamedFile file = openNamedFile(sys, path);
        if (!file.problem.empty()) return {exitStatusNoAnswer, file.problem};
        sys.close(file.fd);
        fileSizes.push_back(file.size);
    }
    try {
        readOverhead(fpu, request.overhead, plan);
        readReserve(fpu, request, fileSizes, plan);
        if (isGiven(request.frame)) readFrame(fpu, request, plan);
        if (isGiven(request.fps)) readFps(fpu, request.fps, plan);
        if (isGiven(request.largestFile)) {
            // The optional is filled before the read because the reader writes through a pointer
            // into it. The limit is read exactly whatever plan.exact says.
            plan.largestFileBytes.emplace();
            readSizeMegabytes(fpu, request.largestFile, "file limit", ValueRange::positive, plan.si,
                              &*plan.largestFileBytes);
        }
        if (isGiven(request.video)) readReverseQuestion(fpu, request, plan);
        return {};
    } catch (const ValueRefusal& refusal) {
        // A refused value ends with the bad-usage status, while an error of the arithmetic means
        // that there is no answer.
        return {exitStatusBadUsage, refusal.what};
    } catch (const RunTimeError& error) {
        return {exitStatusNoAnswer, std::string(messageText(error.id))};
    }
}

Failure answerFilm(const FpuBackend& fpu, const AnswerPlan& plan,
                   std::span<const std::string_view> audioLists, Answer& answer) {
    if (plan.container != Container::none)
        return answerFilmInContainer(fpu, plan, audioLists, answer);
    // The variables are fresh for each call and the plan is const, so one plan can serve many
    // films.
    BitrateVariables v;
    try {
        ExactDecimal seconds, audioKbps;
        readTime(fpu, answer.given.time, v, ifExact(plan, seconds));
        v.audioKbps = readAudio(fpu, audioLists, ifExact(plan, audioKbps));
        // The reverse branch has no failure to return; in the other, a nonzero status leaves
        // before the exact time and audio figures are filled in.
        if (plan.layout.reverse) {
            answerFileSize(plan, seconds, audioKbps, answer);
        } else if (Failure failure = answerBitrate(fpu, plan, v, answer); failure.status != 0) {
            return failure;
        }
        if (plan.exact) {
            answer.timeSeconds = exactText(seconds);
            answer.audioKbps = exactText(audioKbps);
            answer.audioBitsPerSecond =
                exactText(exactProduct(audioKbps, exactOf(bitsPerKilobit(plan))));
        }
        return {};
    } catch (const ValueRefusal& refusal) {
        return {exitStatusBadUsage, refusal.what};
    } catch (const RunTimeError& error) {
        return {exitStatusNoAnswer, std::string(messageText(error.id))};
    }
}

int reportFailure(const SystemCalls& sys, int errorFd, const Failure& failure) {
    // The status decides the route: for bad usage the exit status is what refuseCommandLine
    // returns, otherwise it is the failure's own.
    if (failure.status == exitStatusBadUsage)
        return refuseCommandLine(sys, errorFd, failure.message);
    writeDiagnostic(sys, errorFd, failure.message);
    return failure.status;
}

int answerFromCommandLine(const AnswerRequest& request, char** environment, const SystemCalls& sys,
                          int inputFd, int outputFd, int errorFd, bool processEndsWithAnswer) {
    const FpuBackend& fpu = selectFpu(environmentValue(environment, "NO87") != nullptr);
    // This is set up before the plan is read, which expects the conversion mode, and lasts until
    // the function returns, so the film's values are read under it too.
    const ConversionModeScope mode(fpu);
    AnswerPlan plan;
    if (const Failure failure = readAnswerPlan(fpu, sys, request, plan); failure.status != 0)
        return reportFailure(sys, errorFd, failure);
    // The order of these tests is the precedence: encoding goes before input files, and those
    // before a batch. The plan is read ahead of them all, so a bad option is refused in each mode.
    if (isGiven(request.encode.output)) {
        return encodeFromCommandLine(fpu, sys, request, plan, environment, outputFd, errorFd);
    }
    if (!request.inputs.empty()) return answerFromFiles(fpu, sys, request, plan, outputFd, errorFd);
    if (request.batch) {
        return answerBatch(fpu, sys, request, plan, inputFd, outputFd, errorFd,
                           processEndsWithAnswer ? BatchSignals::noted : BatchSignals::asTheyAre);
    }
    // The audio lists joined as one, as the formats give the values.
    std::string audio;
    // Lists 128 and 64 become 128,64. This joined text is for showing; answerFilm gets the
    // separate lists.
    for (const std::string_view list : request.audio)
        audio.append(audio.empty() ? "" : ",").append(list);
    Answer answer;
    answer.given = {request.time, audio, request.size, {}};
    if (const Failure failure = answerFilm(fpu, plan, request.audio, answer); failure.status != 0)
        return reportFailure(sys, errorFd, failure);
    const AnswerFormatEntry& format = answerFormat(request.format.value_or(AnswerFormat::text));
    // The text is built whole and written once, after the answer is known, so on a failure nothing
    // goes to outputFd from here.
    std::string text;
    format.header(text, plan.layout);
    format.answer(text, plan.layout, answer);
    return writeAnswerText(sys, text, outputFd, errorFd);
}

}  // namespace bitrate
