#pragma once
// Waiting for a key press without taking it: new input on the keyboard terminal that was
// not already waiting when the wait began. The key stays unread for whatever reads next.
#include <cstdint>
#include <optional>

#include "platform/keyboard.h"
#include "platform/system_calls.h"
#include "platform/tick_clock.h"

namespace bitrate {

enum class WaitEnd { keyPressed, timeUp };

// The keyboard terminal as a wait for a key press watches it.
struct KeyPressWatch {
    int fd = -1;  // -1: nothing to watch, or no longer (it hung up)
    // The place in the terminal's input (a count of `Keyboard::bytesRead`) where new input
    // begins: the bytes before it were waiting when the wait began, and end nothing.
    std::uint64_t newFrom = 0;
    // Nothing typed waits before the bytes that come, which may be answers, then.
    bool answersInReach = false;
};

// Where a wait for a key press begins: the keys waiting now are no key press to it.
KeyPressWatch watchForKeyPress(const SystemCalls& sys, const Keyboard& keyboard);

// Sleeps until a key is pressed on the keyboard or, when `untilTick` is given, until that
// tick has happened. With no keyboard, or once its terminal has hung up, it waits for the
// tick alone, and returns at once when there is no tick to wait for either.
//
// The answers to the keyboard protocol's query may still come meanwhile, and are no key
// press. A terminal's input cannot be looked at without taking it, so they are told from
// keys by their length: while they are awaited, bytes that come together and are as many as
// the shortest answer are taken for one. Where nothing typed waits before them they are read
// (a key that comes that way, F5 to F12, a cursor key with a modifier or a paste, is read
// too, and ends the wait); behind keys typed ahead they stay for the next reader, and end
// nothing either. Fewer bytes are a key, left unread.
WaitEnd waitForKeyPress(const SystemCalls& sys, const TickClock& clock, Keyboard& keyboard,
                        KeyPressWatch watch, std::optional<std::uint64_t> untilTick);

}  // namespace bitrate
