#include "platform/operating_system.h"

#include <cstdlib>
#include <cstring>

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
    // Compared only as far as the name goes: measuring every entry (PATH, LS_COLORS) for
    // every name asked for was most of the start-up's own work.
    for (char** entry = environment; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, name.data(), name.size()) == 0 && (*entry)[name.size()] == '=')
            return *entry + name.size() + 1;
    }
    return nullptr;
}

OperatingSystem hostOperatingSystem() {
    return {hostVersion, hostDataAreaAboveStack, hostReserveBlock, hostReleaseBlock};
}

}  // namespace bitrate
