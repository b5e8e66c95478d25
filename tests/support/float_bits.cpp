/*
 * Spells out a value's sign, exponent and significand in hex, without rounding.
 */
#include "support/float_bits.h"

#include <cstdio>

namespace bitrate {

std::string describe(Extended x) {
    // Even an eight-digit exponent makes only 28 characters plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%c0x%04x:%016llx", isNegative(x) ? '-' : '+',
                  biasedExponent(x), static_cast<unsigned long long>(x.significand));
    return text;
}

}  // namespace bitrate
