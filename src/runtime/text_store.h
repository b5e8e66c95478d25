#pragma once
// Text values: the store that holds their characters and the 20 temporaries.
//
// A `StringValue` is a descriptor: a length and where the characters are. Constants point
// at static data; temporaries are the store's own descriptors; a text variable is a
// descriptor that its owner keeps for the whole run. Whoever consumes a temporary releases
// it (`releaseIfTemporary`), and `assignText` takes a temporary over without a copy.
#include <cstdint>
#include <string_view>

namespace bitrate {

struct StringValue {
    std::uint16_t length = 0;
    const std::uint8_t* chars = nullptr;

    std::string_view view() const {
        return {reinterpret_cast<const char*>(chars), length};
    }
};

constexpr std::uint16_t longestText = 32767;

// A constant text over static characters; never in the store, never released.
StringValue constantText(std::string_view text);


}  // namespace bitrate
