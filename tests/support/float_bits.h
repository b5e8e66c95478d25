#pragma once
// Values built from and compared as bits, so that -0 and +0 differ and NaNs compare.
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>

#include "fpu/extended.h"

namespace bitrate {

inline Single singleFromBits(std::uint32_t bits) { return std::bit_cast<Single>(bits); }
inline std::uint32_t bitsOf(Single value) { return std::bit_cast<std::uint32_t>(value); }
inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

std::string describe(Extended x);  // "+0x3fff:8000000000000000"

// For gtest failure messages.
inline void PrintTo(const Extended& x, std::ostream* out) { *out << describe(x); }

}  // namespace bitrate
