#pragma once
// The visible text of a `Single`, computed independently of the product: the exact decimal
// value from MPFR, rounded half away from zero to seven significant digits, then laid out
// by a small rule of its own.
#include <string>

#include "fpu/extended.h"

namespace bitrate {

std::string expectedSingleText(Single value);

}  // namespace bitrate
