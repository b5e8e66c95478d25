#include "platform/operating_system.h"

#include <cstdlib>

namespace bitrate {
namespace {

OperatingSystemVersion hostVersion() { return {5, 0}; }

// The stack and the data area are the process's own; they never overlap.
bool hostDataAreaAboveStack() { return true; }

BlockResult hostReserveBlock(std::size_t size, void** block) {
    *block = std::malloc(size);
    return *block != nullptr ? BlockResult::granted : BlockResult::lackOfMemory;
}

BlockResult hostReleaseBlock(void* block) {
    std::free(block);
    return BlockResult::granted;
}

}  // namespace

OperatingSystem hostOperatingSystem() {
    return {hostVersion, hostDataAreaAboveStack, hostReserveBlock, hostReleaseBlock};
}

}  // namespace bitrate
