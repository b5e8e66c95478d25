#include "calculator/film_values.h"

#include <cmath>
#include <cstdint>

#include "base/messages.h"
#include "base/shell_quote.h"
#include "console/numeric_entry.h"

namespace bitrate {
namespace {

[[noreturn]] void refuse(std::string_view kind, std::string_view whole, std::string_view reason) {
    throw ValueRefusal{"invalid " + std::string(kind) + " " + quotedValue(whole) + " (" +
                       std::string(reason) + ")"};
}

constexpr std::string_view notUnderstood = "not understood";

// The dialogue's line holds at most this many characters; so may a number here.
constexpr std::size_t longestNumber = 255;

bool isDigitOfBase(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0' < base;
    const char lower = static_cast<char>(c | 0x20);
    return base == 16 && lower >= 'a' && lower <= 'f';
}

// Whether a number the dialogue's syntax takes has a digit before any exponent: the
// dialogue reads "E5", "-", ".", "&" and "&H" as 0, which no one means by a value here.
bool hasDigit(std::string_view number) {
    std::size_t p = number.find_first_not_of(" \t\n");
    if (p == std::string_view::npos) return false;
    if (number[p] == '&') {
        ++p;
        int base = 8;
        if (p < number.size() && (number[p] | 0x20) == 'h') {
            base = 16;
            ++p;
        } else if (p < number.size() && (number[p] | 0x20) == 'o') {
            ++p;
        }
        if (p < number.size() && (number[p] == '-' || number[p] == '+')) ++p;
        return p < number.size() && isDigitOfBase(number[p], base);
    }
    for (; p < number.size(); ++p) {
        const char c = number[p];
        if (c >= '0' && c <= '9') return true;
        if (std::string_view("EeDd%&!#").find(c) != std::string_view::npos) return false;
    }
    return false;
}

// clang-format off
constexpr std::uint64_t kibi = 1024, kilo = 1000;
// Longest names first: the first whose name ends the text is its unit.
constexpr SizeUnit units[] = {
    {"KiB", kibi},               {"MiB", kibi * kibi},
    {"GiB", kibi * kibi * kibi}, {"TiB", kibi * kibi * kibi * kibi},
    {"kB", kilo},                {"MB", kilo * kilo},
    {"GB", kilo * kilo * kilo},  {"TB", kilo * kilo * kilo * kilo},
    {"K", kibi},                 {"M", kibi * kibi},
    {"G", kibi * kibi * kibi},   {"T", kibi * kibi * kibi * kibi},
    {"B", 1},
};
// The media by name, with their capacity in bytes.
constexpr SizeUnit media[] = {
    {"cd74", 681'984'000},        {"cd80", 737'280'000},
    {"dvd5", 4'707'319'808},      {"dvd9", 8'543'666'176},
    {"bd25", 25'025'314'816},     {"bd50", 50'050'629'632},
};
// clang-format on

constexpr std::uint64_t bytesPerMegabyte = kibi * kibi;

// The unit that ends `text`, where one does. A hexadecimal number's last B is its digit.
const SizeUnit* unitAtTheEnd(std::string_view text) {
    for (const SizeUnit& unit : units) {
        if (text.size() <= unit.name.size() || !text.ends_with(unit.name)) continue;
        const std::size_t start = text.find_first_not_of(" \t\n");
        const bool hexadecimal = text[start] == '&' && (text[start + 1] | 0x20) == 'h';
        if (unit.name == "B" && hexadecimal) continue;
        return &unit;
    }
    return nullptr;
}

// The fields of a running time: each one's variable, and the seconds of one of it.
struct TimeField {
    Single BitrateVariables::*variable;
    std::uint32_t seconds;
};
constexpr TimeField hoursField{&BitrateVariables::hours, 3600};
constexpr TimeField minutesField{&BitrateVariables::minutes, 60};
constexpr TimeField secondsField{&BitrateVariables::seconds, 1};

// A field read into its variable, its exact seconds added to `exact` when asked for.
void readTimeField(const FpuBackend& fpu, std::string_view number, std::string_view text,
                   TimeField field, BitrateVariables& v, ExactDecimal* exact) {
    ExactDecimal part;
    v.*field.variable =
        readNumber(fpu, number, "time", text, ValueRange::notNegative, exact ? &part : nullptr);
    if (exact) *exact = exactSum(*exact, exactProduct(part, exactOf(field.seconds)));
}

// The time parts of `NhNmNs`: a part's letter ends its number. An `h` right behind `&` is
// the hexadecimal prefix and ends nothing.
struct TimePart {
    char letter;
    TimeField field;
};
constexpr TimePart timeParts[] = {{'h', hoursField}, {'m', minutesField}, {'s', secondsField}};

bool readLetteredTime(const FpuBackend& fpu, std::string_view text, BitrateVariables& v,
                      ExactDecimal* exact) {
    std::size_t start = 0;
    for (const TimePart& part : timeParts) {
        std::size_t at = start;
        while (at < text.size() &&
               !(text[at] == part.letter && !(at > 0 && text[at - 1] == '&' && part.letter == 'h')))
            ++at;
        if (at == text.size()) continue;
        if (at == start) refuse("time", text, notUnderstood);
        readTimeField(fpu, text.substr(start, at - start), text, part.field, v, exact);
        start = at + 1;
    }
    if (start != text.size()) {
        if (start == 0) return false;  // no letter at all
        refuse("time", text, notUnderstood);
    }
    return true;
}

}  // namespace

std::span<const SizeUnit> sizeUnits() { return units; }
std::span<const SizeUnit> mediaPresets() { return media; }

Single readNumber(const FpuBackend& fpu, std::string_view number, std::string_view kind,
                  std::string_view whole, ValueRange range, ExactDecimal* exact) {
    if (number.find_first_not_of(" \t\n") == std::string_view::npos) {
        refuse(kind, whole, "no number");  // the dialogue takes an empty answer as 0: not here
    }
    if (number.size() > longestNumber) refuse(kind, whole, "longer than 255 characters");
    Single value = 0;
    try {
        if (!convertItems(fpu, number, EntryDescriptor{oneSingleItem}, {&value, 1})) {
            refuse(kind, whole, "not a number");
        }
    } catch (const RunTimeError& error) {
        refuse(kind, whole, messageText(error.id));  // "Overflow", "Type mismatch"
    }
    if (!hasDigit(number)) refuse(kind, whole, "no digit");
    // A negative number too small for a Single is -0; "-0" itself reads as +0.
    if (range != ValueRange::any && std::signbit(value)) refuse(kind, whole, "negative");
    if (range == ValueRange::positive && value == 0) refuse(kind, whole, "zero");
    if (exact) *exact = exactNumber(number, value == 0);
    return value;
}

namespace {

void readTimeFields(const FpuBackend& fpu, std::string_view text, BitrateVariables& v,
                    ExactDecimal* exact) {
    if (text.find(':') == std::string_view::npos) {
        if (!readLetteredTime(fpu, text, v, exact)) {
            readTimeField(fpu, text, text, secondsField, v, exact);
        }
        return;
    }
    // The fields from the right: seconds, then minutes, then hours.
    std::string_view rest = text;
    for (const TimeField field : {secondsField, minutesField, hoursField}) {
        const std::size_t colon = rest.rfind(':');
        const std::size_t start = colon == std::string_view::npos ? 0 : colon + 1;
        readTimeField(fpu, rest.substr(start), text, field, v, exact);
        if (colon == std::string_view::npos) return;
        rest = rest.substr(0, colon);
    }
    refuse("time", text, notUnderstood);  // more than three fields
}

}  // namespace

void readTime(const FpuBackend& fpu, std::string_view text, BitrateVariables& v,
              ExactDecimal* seconds) {
    if (text.find_first_not_of(" \t\n") == std::string_view::npos) {
        refuse("time", text, "no number");
    }
    if (seconds) *seconds = {};
    readTimeFields(fpu, text, v, seconds);
    // The arithmetic would divide by it.
    if (v.hours == 0 && v.minutes == 0 && v.seconds == 0) refuse("time", text, "zero");
}

Single readAudio(const FpuBackend& fpu, std::span<const std::string_view> lists,
                 ExactDecimal* exact) {
    StepArithmetic a{fpu};
    Extended sum{};
    bool first = true;  // the first track is the sum: one track is taken as it is
    Single audioKbps = 0;
    if (exact) *exact = {};
    for (const std::string_view list : lists) {
        for (std::size_t start = 0;;) {
            const std::size_t comma = list.find(',', start);
            ExactDecimal track;
            const Single value =
                readNumber(fpu, list.substr(start, comma - start), "audio bit rate", list,
                           ValueRange::notNegative, exact ? &track : nullptr);
            if (exact) *exact = exactSum(*exact, track);
            sum = first ? extendedFromSingle(value) : a.add(sum, value);
            first = false;
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    a.store(sum, audioKbps, Step::calledService);
    return audioKbps;
}

std::uint64_t unitBytes(std::string_view name) {
    for (const SizeUnit& unit : units) {
        if (name == unit.name) return unit.bytes;
    }
    return 0;
}

// For cd74, 681984000 bytes give 650.390625.
Single megabytesOfBytes(const FpuBackend& fpu, std::uint64_t bytes) {
    StepArithmetic a{fpu};
    Single megabytes = 0;
    a.store(a.divide(extendedFromUnsigned(bytes), extendedFromUnsigned(bytesPerMegabyte)),
            megabytes, Step::calledService);
    return megabytes;
}

Single readSizeMegabytes(const FpuBackend& fpu, std::string_view text, std::string_view kind,
                         ValueRange range, bool si, ExactDecimal* bytes) {
    for (const SizeUnit& medium : media) {
        if (text != medium.name) continue;
        if (bytes) *bytes = exactOf(medium.bytes);
        return megabytesOfBytes(fpu, medium.bytes);
    }
    // A number alone is megabytes: of 1024 x 1024 bytes, as in the dialogue, or decimal ones.
    SizeUnit unit{"", si ? kilo * kilo : bytesPerMegabyte};
    std::string_view number = text;
    if (const SizeUnit* named = unitAtTheEnd(text)) {
        unit = *named;
        number.remove_suffix(unit.name.size());
    }
    ExactDecimal n;
    const Single value = readNumber(fpu, number, kind, text, range, bytes ? &n : nullptr);
    if (bytes) *bytes = exactProduct(n, exactOf(unit.bytes));
    if (unit.bytes == bytesPerMegabyte) return value;
    StepArithmetic a{fpu};
    Single megabytes = 0;
    a.store(a.divide(a.multiply(value, extendedFromUnsigned(unit.bytes)),
                     extendedFromUnsigned(bytesPerMegabyte)),
            megabytes, Step::calledService);
    return megabytes;
}

}  // namespace bitrate
