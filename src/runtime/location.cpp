#include "runtime/location.h"

#include <array>
#include <cstdint>

extern "C" const char __executable_start;  // the linker's mark of the program's first byte

namespace bitrate {
namespace {

// The return point of each step of the dialogue in the program's code, and the point of
// each arithmetic step at which a fault is signalled; fixed for a build.
constexpr std::uint16_t startUpOffset = 0x0000;
constexpr std::uint16_t firstDialogueOffset = 0x0010;
constexpr std::uint16_t dialogueStepLength = 0x000E;
constexpr std::uint16_t firstArithmeticOffset = 0x0140;
constexpr std::uint16_t arithmeticStepLength = 0x0012;

}  // namespace

std::uint16_t loadSegment() {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&__executable_start) >> 4);
}

std::uint16_t offsetOfStep(Step step, int dialogueStep) {
    if (step != Step::calledService) {
        return static_cast<std::uint16_t>(firstArithmeticOffset +
                                          arithmeticStepLength * static_cast<int>(step));
    }
    if (dialogueStep <= 0) return startUpOffset;
    return static_cast<std::uint16_t>(firstDialogueOffset + dialogueStepLength * dialogueStep);
}

}  // namespace bitrate
