#pragma once
// What the key events of the progressive keyboard protocol mean as the PC's pairs:
// `CSI code[:shifted[:base]] ; modifiers[:event] ; text u`, the modifiers 1 + bits, the text
// Unicode code points. They name the PC's own keys that no legacy sequence can (Ctrl+Break,
// Ctrl+PrtSc, Ctrl+NumLock, the lock keys alone), and each typed character.
#include <cstdint>
#include <string_view>

#include "platform/key_event.h"

namespace bitrate {

// The step of a key event, from the parameter bytes between CSI and u; `afterEsc`: an Esc
// came before it, which adds Alt. The characters of its text after the first go to `queued`.
DecodeStep progressiveKeyStep(std::string_view parameters, bool afterEsc,
                              std::uint8_t eraseCharacter, KeyQueue& queued);

}  // namespace bitrate
