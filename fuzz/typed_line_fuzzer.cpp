// Whole typed lines through the conversion of numeric entry, on both backends: no crash, no
// undefined behaviour, and the same outcome on each (a single's bits, a rejected line,
// error 6 or error 13).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "console/numeric_entry.h"
#include "base/errors.h"

namespace {

using namespace bitrate;

constexpr std::size_t longestLine = 255;
constexpr std::array<std::uint8_t, 5> twoSingleItems = {0x03, 0x00, noQuestionMark, singleItem,
                                                        singleItem};

// The outcome as one number: the values' bits, or a code above every 32-bit pattern.
template <std::size_t items>
std::array<std::uint64_t, items> outcome(const FpuBackend& fpu, std::string_view line,
                                         std::span<const std::uint8_t> descriptor) {
    std::array<Single, items> values{};
    std::array<std::uint64_t, items> result{};
    try {
        if (!convertItems(fpu, line, EntryDescriptor{descriptor}, values)) {
            result.fill(std::uint64_t{1} << 32);
            return result;
        }
    } catch (const RunTimeError& error) {
        if (error.id != errorMessage(ErrorNumber::overflow) &&
            error.id != errorMessage(ErrorNumber::typeMismatch))
            __builtin_trap();
        result.fill((std::uint64_t{2} << 32) + static_cast<std::uint16_t>(error.id));
        return result;
    }
    for (std::size_t i = 0; i < items; ++i) result[i] = std::bit_cast<std::uint32_t>(values[i]);
    return result;
}

template <std::size_t items>
void compareBackends(std::string_view line, std::span<const std::uint8_t> descriptor) {
    const FpuBackend* hardware = hardwareFpu();
    if (hardware == nullptr) {
        outcome<items>(softwareFpu, line, descriptor);
        return;
    }
    if (outcome<items>(*hardware, line, descriptor) !=
        outcome<items>(softwareFpu, line, descriptor)) {
        std::fprintf(stderr, "the backends differ on '%.*s'\n", static_cast<int>(line.size()),
                     line.data());
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > longestLine) return -1;  // the line editor never gives a longer line
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    compareBackends<1>(line, oneSingleItem);
    compareBackends<2>(line, twoSingleItems);

    // A blank behind the line changes nothing, though it takes a number alone on its line
    // past the one-pass reading to the full one: both readings must agree.
    std::array<char, longestLine + 1> padded{};
    std::copy(line.begin(), line.end(), padded.begin());
    padded[size] = ' ';
    const std::string_view paddedLine(padded.data(), size + 1);
    if (outcome<1>(softwareFpu, line, oneSingleItem) !=
        outcome<1>(softwareFpu, paddedLine, oneSingleItem)) {
        std::fprintf(stderr, "a blank behind '%.*s' changes it\n", static_cast<int>(size),
                     line.data());
        __builtin_trap();
    }
    return 0;
}
