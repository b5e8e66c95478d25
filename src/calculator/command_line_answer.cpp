#include "calculator/command_line_answer.h"

#include <bit>
#include <cmath>
#include <vector>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <string_view>

#include "base/messages.h"
#include "base/uint128.h"
#include "calculator/batch.h"
#include "calculator/bitrate_arithmetic.h"
#include "calculator/film_values.h"
#include "console/number_text.h"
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

AnswerOutcome failure(int status, std::string message) {
    return {status, {}, "bitrate: " + message + "\n", {}};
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

// The overhead: N% of the size (`percent`), or a size of its own (`megabytes`).
struct Overhead {
    Single percent = 0;
    Single megabytes = 0;
};

Overhead readOverhead(const FpuBackend& fpu, std::string_view text) {
    if (!isGiven(text)) return {};
    if (!text.ends_with('%')) return {0, readSizeMegabytes(fpu, text, "overhead")};
    const Single percent = readNumber(fpu, text.substr(0, text.size() - 1), "overhead", text);
    if (!(percent >= 0 && percent < 100)) {
        throw ValueRefusal{"invalid overhead '" + std::string(text) +
                           "' (not from 0% to below 100%)"};
    }
    return {percent, 0};
}

// The size of a file that shares the medium, in megabytes.
Single fileMegabytes(const FpuBackend& fpu, const SystemCalls& sys, std::string_view path) {
    struct stat status {};
    if (sys.fileStatus(std::string(path).c_str(), &status) != 0) {
        throw ValueRefusal{"invalid reserve file '" + std::string(path) + "' (" +
                           std::strerror(errno) + ")"};
    }
    return megabytesOfBytes(fpu, static_cast<std::uint64_t>(status.st_size));
}

// The reserve: every size and file summed in the extended format, stored once.
Single readReserve(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request) {
    StepArithmetic a{fpu};
    Extended sum{};
    for (const std::string_view size : request.reserves) {
        sum = a.add(sum, readSizeMegabytes(fpu, size, "reserve"));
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
    if (slash == std::string_view::npos) return readNumber(fpu, text, "frame rate", text);
    StepArithmetic a{fpu};
    Single fps = 0;
    a.store(a.divide(readNumber(fpu, text.substr(0, slash), "frame rate", text),
                     readNumber(fpu, text.substr(slash + 1), "frame rate", text)),
            fps, Step::calledService);
    return fps;
}

// The bits per pixel and frame of `videoKbps`: pixelRate <- W x H x fps, then
// bitsPerPixel <- videoKbps x 1024 (1000 with --si) / pixelRate, each stored once.
Single bitsPerPixel(const FpuBackend& fpu, const AnswerRequest& request, Single videoKbps) {
    const std::size_t by = request.frame.find('x');
    if (by == std::string_view::npos) {
        throw ValueRefusal{"invalid frame '" + std::string(request.frame) + "' (not WxH)"};
    }
    const Single width = readNumber(fpu, request.frame.substr(0, by), "frame", request.frame);
    const Single height = readNumber(fpu, request.frame.substr(by + 1), "frame", request.frame);
    const Single fps = readFps(fpu, request.fps);
    StepArithmetic a{fpu};
    Single pixelRate = 0, bits = 0;
    a.store(a.multiply(a.multiply(width, height), fps), pixelRate, Step::calledService);
    a.store(a.divide(a.multiply(videoKbps, request.si ? Single{1000} : Single{1024}), pixelRate),
            bits, Step::calledService);
    return bits;
}

// The reverse question: the file size for the video rate of --video, rounded up, in the unit
// of --size-unit (two decimals, whole bytes for B).
AnswerOutcome answerFileSize(const FpuBackend& fpu, const AnswerRequest& request,
                             BitrateVariables& v, const Overhead& overhead, Single reserve) {
    const std::string_view unitName = isGiven(request.sizeUnit) ? request.sizeUnit : "MiB";
    const std::uint64_t bytes = unitBytes(unitName);
    if (bytes == 0) throw ValueRefusal{"invalid size unit '" + std::string(unitName) + "'"};
    v.videoKbps = readNumber(fpu, request.video, "video bit rate", request.video);
    StepArithmetic a{fpu};
    BitratePlan plan{0, request.si};
    a.store(a.add(overhead.megabytes, reserve), plan.keptMegabytes, Step::calledService);
    const Single megabytes = computeFileMegabytes(fpu, v, plan, overhead.percent);
    Single size = 0;
    a.store(a.divide(a.multiply(megabytes, Single{1048576}), extendedFromUnsigned(bytes)), size,
            Step::calledService);
    AnswerOutcome outcome{0, decimalText(size, bytes == 1 ? 0 : 2, Rounding::up) + "\n", {}, {}};
    outcome.answer.fileSize = outcome.output.substr(0, outcome.output.size() - 1);
    outcome.answer.fileBytes = decimalText(bytesOf(fpu, megabytes), 0, Rounding::up);
    outcome.answer.videoKbps = plainNumber(v.videoKbps);
    return outcome;
}

AnswerOutcome answerBitrate(const FpuBackend& fpu, const AnswerRequest& request,
                            BitrateVariables& v, const Overhead& overhead, Single reserve) {
    v.fileMegabytes = readSizeMegabytes(fpu, request.size, "size");
    const Single sizeMegabytes = v.fileMegabytes;
    StepArithmetic a{fpu};
    BitratePlan plan{0, request.si};
    Single overheadMegabytes = overhead.megabytes;
    if (overhead.percent != 0) {
        a.store(a.divide(a.multiply(v.fileMegabytes, overhead.percent), Single{100}),
                overheadMegabytes, Step::calledService);
    }
    a.store(a.add(overheadMegabytes, reserve), plan.keptMegabytes, Step::calledService);
    const Single videoKbps = computeVideoBitrate(fpu, v, plan);
    if (videoKbps < 1) {
        const Single perMegabyte = request.si ? Single{8388.608f} : Single{8192};
        std::string message =
            "no room for the video: the audio needs " + numberText(fpu, v.audioKilobits);
        if (plan.keptMegabytes != 0) {
            message +=
                ", the overhead and reserve " + numberText(fpu, plan.keptMegabytes * perMegabyte);
        }
        return failure(exitStatusNoAnswer, message + " of the " +
                                               numberText(fpu, sizeMegabytes * perMegabyte) +
                                               " kilobits there are");
    }
    AnswerOutcome outcome;
    Answer& answer = outcome.answer;
    answer.videoKbps = decimalText(videoKbps, 0, Rounding::nearest);
    answer.sizeBytes = decimalText(bytesOf(fpu, sizeMegabytes), 0, Rounding::nearest);
    outcome.output = answer.videoKbps + "\n";
    if (isGiven(request.frame)) {
        answer.bitsPerPixel =
            decimalText(bitsPerPixel(fpu, request, videoKbps), 3, Rounding::nearest);
        outcome.output += answer.bitsPerPixel + "\n";
    }
    return outcome;
}

}  // namespace

AnswerOutcome answerRequest(const FpuBackend& fpu, const SystemCalls& sys,
                            const AnswerRequest& request) {
    BitrateVariables v;
    try {
        readTime(fpu, request.time, v);
        v.audioKbps = readAudio(fpu, request.audio);
        const Overhead overhead = readOverhead(fpu, request.overhead);
        const Single reserve = readReserve(fpu, sys, request);
        AnswerOutcome outcome = isGiven(request.video)
                                    ? answerFileSize(fpu, request, v, overhead, reserve)
                                    : answerBitrate(fpu, request, v, overhead, reserve);
        if (outcome.status == 0) {
            outcome.answer.timeSeconds = plainNumber(v.totalSeconds);
            outcome.answer.audioKbps = plainNumber(v.audioKbps);
        }
        return outcome;
    } catch (const ValueRefusal& refusal) {
        return {exitStatusBadUsage, {}, refusalText(refusal.what), {}};
    } catch (const RunTimeError& error) {
        return failure(exitStatusNoAnswer, std::string(messageText(error.id)));
    }
}

namespace {

// A CSV field, quoted when it holds a comma, a quote or a line end.
void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string formatAnswer(AnswerFormat format, const AnswerRequest& request,
                         std::span<const std::string_view> fields, const AnswerOutcome& outcome,
                         bool header) {
    const Answer& answer = outcome.answer;
    const bool reverse = isGiven(request.video);
    std::string out;
    if (format == AnswerFormat::json) {
        out += "{\"time_seconds\":" + answer.timeSeconds + ",\"audio_kbps\":" + answer.audioKbps;
        out +=
            reverse ? ",\"file_bytes\":" + answer.fileBytes : ",\"size_bytes\":" + answer.sizeBytes;
        out += ",\"video_kbps\":" + answer.videoKbps;
        if (!answer.bitsPerPixel.empty()) out += ",\"bits_per_pixel\":" + answer.bitsPerPixel;
        if (reverse) {
            out += ",\"file_size\":" + answer.fileSize + ",\"size_unit\":";
            appendJsonString(out, isGiven(request.sizeUnit) ? request.sizeUnit : "MiB");
        }
        const std::size_t nameField = reverse ? 2 : 3;
        if (fields.size() > nameField) {
            out += ",\"name\":";
            appendJsonString(out, fields[nameField]);
        }
        return out + "}\n";
    }
    if (format != AnswerFormat::csv) return outcome.output;
    if (header) {
        out += reverse ? "time,audio,name,file_" : "time,audio,size,name,video_kbps";
        if (reverse) out += isGiven(request.sizeUnit) ? request.sizeUnit : "MiB";
        if (!answer.bitsPerPixel.empty()) out += ",bits_per_pixel";
        out += '\n';
    }
    const std::size_t given = reverse ? 3 : 4;  // with the name, empty when not given
    for (std::size_t field = 0; field < given; ++field) {
        if (field < fields.size()) appendCsvField(out, fields[field]);
        out += ',';
    }
    out += reverse ? answer.fileSize : answer.videoKbps;
    if (!answer.bitsPerPixel.empty()) out += "," + answer.bitsPerPixel;
    return out + "\n";
}

int answerFromCommandLine(const AnswerRequest& request, char** environment, const SystemCalls& sys,
                          int inputFd, int outputFd, int errorFd) {
    const FpuBackend& fpu = selectFpu(environmentValue(environment, "NO87") != nullptr);
    const ConversionModeScope mode(fpu);
    if (request.batch) return answerBatch(fpu, sys, request, inputFd, outputFd, errorFd);
    const AnswerOutcome outcome = answerRequest(fpu, sys, request);
    if (!outcome.error.empty()) writeAll(sys, errorFd, outcome.error.data(), outcome.error.size());
    if (outcome.status != 0) return outcome.status;
    // The fields given: the time, the audio lists joined as one, the size.
    std::string audio;
    for (const std::string_view list : request.audio)
        audio.append(audio.empty() ? "" : ",").append(list);
    std::vector<std::string_view> fields{request.time, audio};
    if (!isGiven(request.video)) fields.push_back(request.size);
    return writeAnswerText(sys, formatAnswer(request.format, request, fields, outcome, true),
                           outputFd, errorFd);
}

}  // namespace bitrate
