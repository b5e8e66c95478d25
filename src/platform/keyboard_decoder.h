#pragma once
// A key as the PC keyboard gives it: a character code and a scan code. Keys without a
// character have character 0 (Up is 0, 48 hex); Ctrl+Break is the pair 0, 0.
#include <cstdint>

namespace bitrate {

struct KeyEvent {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace bitrate
