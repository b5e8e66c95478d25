#include "runtime/location.h"

#include <cstdint>

extern "C" const char __executable_start;  // the linker's mark of the program's first byte

namespace bitrate {

std::uint16_t loadSegment() {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&__executable_start) >> 4);
}

}  // namespace bitrate
