#pragma once
// Everything a run owns, once: the records the start-up builds and the closing sequence
// hands back. The frame and the dialogue are given it explicitly, so tests build their own.
#include <cstdint>
#include <optional>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "console/numeric_entry.h"

#include "fpu/extended.h"
#include "platform/keyboard.h"
#include "platform/operating_system.h"
#include "platform/signals.h"
#include "platform/system_calls.h"
#include "platform/take_overs.h"
#include "platform/tick_clock.h"
#include "base/errors.h"
#include "base/text_store.h"

namespace bitrate {

struct RunState {
    SystemCalls sys = posixSystemCalls();
    // Everything the start-up takes over, held as it is taken; every ending gives it back.
    TakeOverStack takeOvers{sys};
    OperatingSystem os = hostOperatingSystem();
    char** environment = nullptr;
    ConsoleSettings consoleSettings;
    // The process ends with the run (the program itself, not a test that goes on): the
    // signal dispositions are left as they are at the end, since the process's end drops
    // them anyway.
    bool processEndsWithRun = false;

    // Set up by the start-up, in this order; what it takes over is held on `takeOvers`.
    const FpuBackend* fpu = nullptr;
    std::optional<std::uint16_t> callerFpuMode;  // the floating-point mode found at start
    SavedSignalHandlers signals;
    ConsoleState console;
    Keyboard keyboard;
    void* soundBlock = nullptr;
    std::optional<TextStore> store;

    LineEditor editor;
    EntryState entry;
    TickClock clock;

    // Where a fault raised inside a service is reported: the offset of the code now running,
    // as that code names it (the dialogue, step by step); 0 while the run starts.
    CodeOffset callerOffset{};
    // None (0) while the dialogue runs and at a normal end; else the id of the error,
    // fault or break (`MessageId::breakNotice`) that ends the run.
    MessageId endingCause{};
};

}  // namespace bitrate
