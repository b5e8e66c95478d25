#pragma once
// The error report's one layout: a line end, the message text, and for ids below 9800 hex
// " in module BITRATE  at address SSSS:OOOO"; then a line end. Composed in a fixed buffer:
// reporting a fault allocates nothing.
#include <array>
#include <cstddef>
#include <string_view>

#include "base/errors.h"
#include "runtime/location.h"

namespace bitrate {

// The module name as the report prints it: always eight characters.
inline constexpr std::string_view moduleName = "BITRATE ";

// The first id of the start-up faults, whose reports carry no location.
inline constexpr MessageId firstStartUpFault = MessageId::requiresNewerSystem;

struct ErrorReport {
    std::array<char, 160> bytes{};
    std::size_t length = 0;
    std::string_view text() const { return {bytes.data(), length}; }
};

ErrorReport composeErrorReport(MessageId id, Location location);

}  // namespace bitrate
