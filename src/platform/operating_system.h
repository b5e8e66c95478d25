#pragma once
// The operating-system services the start-up asks for: the version, the room of the data
// area, and the 256-byte block of the sound support. On POSIX the version is always 5.0 and
// the block comes from the heap; the refusal paths are real and are reached through a fake.
#include <cstddef>
#include <string_view>

namespace bitrate {

struct OperatingSystemVersion {
    int major = 5;
    int minor = 0;
};

enum class BlockResult { granted, lackOfMemory, arenaDamaged, otherRefusal };

struct OperatingSystem {
    OperatingSystemVersion (*version)();
    bool (*dataAreaAboveStack)();
    BlockResult (*reserveBlock)(std::size_t size, void** block);
    BlockResult (*releaseBlock)(void* block);
};

OperatingSystem hostOperatingSystem();

// The value of the environment variable `name` in `environment` (a block like `environ`:
// "NAME=value" entries up to a null), the first entry's where several name it; null where
// none does or the block is null. The environment is handed to the run as data, never read
// from the process behind its back, so that a test hands in its own.
const char* environmentValue(char** environment, std::string_view name);

}  // namespace bitrate
