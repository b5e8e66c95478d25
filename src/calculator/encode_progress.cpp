/*
 * Turns the encoder's progress stream into one line of terminal text. Bytes arrive in arbitrary
 * pieces; `readProgress` gathers them into lines in the reader, and `takeLine` sorts each line's
 * value into the block being built. When a block ends it is handed out whole, and
 * `progressLineText` makes the text from it. Values that cannot be parsed become -1, which the
 * text treats as not known.
 */
#include "calculator/encode_progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace bitrate {
namespace {

// A whole number, or -1 for anything else (N/A).
std::int64_t wholeValue(std::string_view text) {
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12kB" stops early and a number too large sets the error, so
    // both give -1.
    if (error != std::errc{} || end != text.data() + text.size()) return -1;
    return value;
}

// "2.31x", or -1.
double speedValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty() || text.back() != 'x') return -1;
    text.remove_suffix(1);
    double value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return -1;
    return value;
}

// Takes one line in; true when it ends a block.
bool takeLine(ProgressReport& block, std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "out_time_us") block.outTimeMicroseconds = wholeValue(value);
    if (key == "speed") block.speed = speedValue(value);
    if (key == "total_size") block.totalSizeBytes = wholeValue(value);
    // Either value closes the block, but only "end" marks the pass as done.
    if (key == "progress") {
        block.ended = value == "end";
        return true;
    }
    return false;
}

// Rounds up, so 11.2 seconds show as "0:12"; hours appear only from 3600 on, 3725 giving
// "1:02:05".
std::string clock(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

// Stops after the first complete block and leaves the rest in `bytes` for the next call. An
// unfinished line waits in `partialLine`.
bool readProgress(ProgressReader& reader, std::string_view& bytes, ProgressReport& completed) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            reader.partialLine.append(bytes);
            bytes = {};
            break;
        }
        reader.partialLine.append(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        std::string_view line = reader.partialLine;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool blockEnds = takeLine(reader.block, line);
        // `line` is a view into this string, so it may be cleared only after `takeLine` is done
        // with it.
        reader.partialLine.clear();
        if (blockEnds) {
            completed = reader.block;
            // A fresh block, so that a key missing from the next report reads as not known instead
            // of keeping an old value.
            reader.block = {};
            return true;
        }
    }
    return false;
}

std::string progressLineText(const ProgressLine& line, int columns) {
    const ProgressReport& report = line.report;
    std::string text = "pass " + std::to_string(line.pass) + " of 2";
    if (line.attempt > 1) text += ", try " + std::to_string(line.attempt);
    text += ":";
    const double done = report.outTimeMicroseconds < 0 ? 0 : report.outTimeMicroseconds / 1e6;
    double share = line.durationSeconds > 0 ? done / line.durationSeconds : 0;
    // The last reported time can fall short of the duration; an ended pass still shows 100%.
    if (report.ended) share = 1;
    char figure[64];
    std::snprintf(figure, sizeof figure, " %d%%", int(std::clamp(share, 0.0, 1.0) * 100));
    text += figure;
    // Also keeps the division below from a speed of zero or -1. With 60 seconds in all, 30 done
    // and 2.5x, 12 are left.
    if (report.speed > 0) {
        std::snprintf(figure, sizeof figure, ", %.2fx", report.speed);
        text += figure;
        const double left = std::max(0.0, line.durationSeconds - done) / report.speed;
        if (!report.ended) text += ", " + clock(left) + " left";
    }
    if (line.pass == 2 && report.totalSizeBytes >= 0) {
        std::snprintf(figure, sizeof figure, ", %.1f MiB", report.totalSizeBytes / 1048576.0);
        text += figure;
    }
    // Clamped before the cast, since a negative number would become a huge size and cut nothing.
    const std::size_t room = std::size_t(std::max(columns - 1, 0));
    if (text.size() > room) text.resize(room);
    return text;
}

}  // namespace bitrate
