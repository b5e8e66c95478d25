/*
 * Fills the table of start-up services from the process itself: the version is fixed, and blocks
 * come from malloc and go back through free, so one granted here must be released here.
 */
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

const char* environmentValue(char** environment, std::string_view name) {
    if (environment == nullptr) return nullptr;
    for (char** entry = environment; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The length test comes first so that the index stays inside the entry; testing for '='
        // keeps PATH from matching PATHS=x.
        if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
            return *entry + name.size() + 1;
    }
    return nullptr;
}

OperatingSystem hostOperatingSystem() {
    return {hostVersion, hostDataAreaAboveStack, hostReserveBlock, hostReleaseBlock};
}

}  // namespace bitrate
