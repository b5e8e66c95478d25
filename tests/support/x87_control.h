#pragma once
// The coprocessor's control word, read and set by tests that give a caller's own precision,
// rounding or masks and check that a conversion puts them back.
#include <cstdint>

#if defined(__x86_64__)

namespace bitrate {

inline std::uint16_t controlWord() {
    std::uint16_t word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

// Clears the exception flags first: a flag left by earlier work would trap as soon as its
// mask is cleared.
inline void setControlWord(std::uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

}  // namespace bitrate

#endif
