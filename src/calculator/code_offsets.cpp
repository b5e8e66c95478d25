/*
 * Both offsets are a base plus a fixed length times the step's number, so the order of Step's
 * enumerators decides which offset a fault reports.
 */
#include "calculator/code_offsets.h"

namespace bitrate {
namespace {

constexpr int firstDialogueOffset = 0x0010;
constexpr int dialogueStepLength = 0x000E;
constexpr int firstArithmeticOffset = 0x0140;
constexpr int arithmeticStepLength = 0x0012;

}  // namespace

std::optional<CodeOffset> offsetOfStep(Step step) {
    if (step == Step::calledService) return std::nullopt;
    // addHours is 1: 0x0140 + 0x12 = 0x0152.
    return static_cast<CodeOffset>(firstArithmeticOffset +
                                   arithmeticStepLength * static_cast<int>(step));
}

CodeOffset offsetOfDialogueStep(int step) {
    return static_cast<CodeOffset>(firstDialogueOffset + dialogueStepLength * step);
}

}  // namespace bitrate
