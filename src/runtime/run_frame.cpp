#include "runtime/run_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>
#include <unistd.h>

#include "console/direct_output.h"
#include "platform/diagnostic.h"
#include "runtime/error_report.h"
#include "runtime/exit_status.h"
#include "runtime/location.h"
#include "base/messages.h"

namespace bitrate {
namespace {

constexpr std::size_t soundBlockSize = 256;

[[noreturn]] void raiseFault(MessageId id) { throw RunTimeError{id}; }

// The console is started and not yet given back.
bool consoleHeld(const RunState& run) { return holds(run.takeOvers, &run.console); }

// The frame's own output: onto the screen or to standard output once the console is
// known, straight to standard output before.
void writeFrameOutput(RunState& run, std::string_view bytes) {
    if (consoleHeld(run)) {
        writeDirect(run.console, bytes);
    } else if (writeAll(run.sys, STDOUT_FILENO, bytes.data(), bytes.size()) < 0) {
        throw OutputFailure{errno};
    }
}

// At the fault's own offset, or that of the code that called the failing service.
void report(RunState& run, MessageId id, std::optional<CodeOffset> offset = std::nullopt) {
    run.endingCause = id;
    const Location location{loadSegment(),
                            static_cast<std::uint16_t>(offset.value_or(run.callerOffset))};
    writeFrameOutput(run, composeErrorReport(id, location).text());
}

void discardTypeAhead(RunState& run) { discardWaitingKeys(run.sys, run.keyboard); }

void giveBackFpuMode(SystemCalls&, void* context) {
    RunState& run = *static_cast<RunState*>(context);
    run.fpu->restoreMode(*run.callerFpuMode);
    run.callerFpuMode.reset();
}
constexpr Guard fpuModeGuard{giveBackFpuMode, nullptr, nullptr};

// The floating-point support: the software model when "NO87=" is present, and its value
// (without leading blanks) written before anything else.
void installFloatingPoint(RunState& run) {
    const char* no87 = environmentValue(run.environment, "NO87");
    run.fpu = &selectFpu(no87 != nullptr);
    run.callerFpuMode = run.fpu->enterConversionMode();
    if (run.callerFpuMode) holdTakeOver(run.takeOvers, {&fpuModeGuard, &run, {}});
    if (no87 == nullptr) return;
    std::string_view value(no87);
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    if (value.empty()) return;
    writeFrameOutput(run, value);
    writeFrameOutput(run, "\r\n");
}

// The 256-byte block of the sound support: asked for once more after a refusal for lack of
// memory.
void reserveSoundBlock(RunState& run) {
    BlockResult result = run.os.reserveBlock(soundBlockSize, &run.soundBlock);
    if (result == BlockResult::lackOfMemory) {
        result = run.os.reserveBlock(soundBlockSize, &run.soundBlock);
    }
    switch (result) {
        case BlockResult::granted: return;
        case BlockResult::lackOfMemory: raiseError(ErrorNumber::outOfMemory);
        case BlockResult::arenaDamaged: raiseFault(MessageId::memoryArenaError);
        case BlockResult::otherRefusal: raiseFault(MessageId::farHeapCorrupt);
    }
}

void setUpTextStore(RunState& run) {
    try {
        run.store.emplace();
    } catch (const std::bad_alloc&) {
        raiseError(ErrorNumber::outOfMemory);
    }
}

void takeOverKeyboard(RunState& run, const KeyStrings& keyStrings) {
    run.keyboard = openKeyboard(run.sys, run.console.devices.terminal.fd, keyStrings,
                                lineInputFd(run.console));
    holdKeyboard(run.takeOvers, run.keyboard);
    run.keyboard.beforeWait = [&run] { flushConsole(run.console); };
    // The PC's own keys, where the terminal can say them: asked for only where the run draws
    // on a terminal it addresses, so that plain text and redirected runs get no query.
    const ConsoleState& console = run.console;
    if (console.inputIsConsole && console.outputIsConsole &&
        console.devices.renderer.capabilities.canPlaceCursor()) {
        askForPcKeys(run.sys, run.keyboard);
    }
}

void startUp(RunState& run, OperatingSystemVersion version) {
    run.clock = startTickClock(run.sys);
    installFloatingPoint(run);
    if (version.major == 2 && version.minor < 10) raiseFault(MessageId::requiresNewerSystem);
    takeOverSignals(run.takeOvers, run.signals,
                    run.processEndsWithRun ? DispositionsAtEnd::left : DispositionsAtEnd::putBack);
    if (!run.os.dataAreaAboveStack()) raiseFault(MessageId::startUpOutOfMemory);
    run.console = startConsole(run.sys, run.consoleSettings, TerminalCapabilities{});
    holdConsole(run.takeOvers, run.console);
    // The entry is read only where there is a terminal to use it on: loading it is most of
    // the start-up of a run with no terminal at all.
    TerminfoEntry terminfo;
    if (hasTerminal(run.console)) {
        terminfo = loadTerminfo(run.consoleSettings.term);
        useCapabilities(run.console, terminfo.capabilities);
        holdCursorShape(run.takeOvers, run.console.devices.renderer, run.console.devices.terminal);
    }
    takeOverKeyboard(run, terminfo.keyStrings);  // raw mode: the break checking switched off
    reserveSoundBlock(run);
    setUpTextStore(run);
}

void endByBreak(RunState& run) {
    discardTypeAhead(run);
    run.endingCause = MessageId::breakNotice;
    writeFrameOutput(run, messageText(MessageId::breakNotice));
}

BlockResult giveBackSoundBlock(RunState& run) {
    if (run.soundBlock == nullptr) return BlockResult::granted;
    const BlockResult result = run.os.releaseBlock(run.soundBlock);
    run.soundBlock = nullptr;
    return result;
}

void releaseSoundBlock(RunState& run) {
    const BlockResult result = giveBackSoundBlock(run);
    if (result == BlockResult::arenaDamaged) {
        report(run, MessageId::memoryArenaError);
    } else if (result != BlockResult::granted) {
        report(run, MessageId::farHeapCorrupt);
    }
}

void returnPrompt(RunState& run) {
    writeFrameOutput(run, "\r\n");
    writeFrameOutput(run, messageText(MessageId::returnPrompt));
    discardTypeAhead(run);
    // The key is awaited with the cursor hidden, as the dialogue left it.
    setCursorShape(run.console, CursorShape::hidden);
    readKey(run.sys, run.keyboard);
    writeFrameOutput(run, "\r\n");
}

// For the endings that cannot report anything more: whatever fails on the way is left.
void handBackRegardless(RunState& run) {
    try {
        handBack(run.takeOvers);
    } catch (...) {
        // Everything that could be handed back has been.
    }
}

// A break is 130; any report, the closing sequence's own included, is a failure.
int exitStatusOf(MessageId endingCause) {
    if (endingCause == MessageId{}) return exitStatusNormalEnd;
    return endingCause == MessageId::breakNotice ? exitStatusBreak : exitStatusReport;
}

int endByOutputFailure(RunState& run, int error) {
    giveBackSoundBlock(run);  // a refusal could not be reported: standard output is gone
    handBackRegardless(run);  // already failing: nothing more can be written there
    writeOutputFailure(run.sys, STDERR_FILENO, error);
    return exitStatusWriteFailed;
}

// Memory ran out where even its report could not be made.
int endWithoutMemory(RunState& run) {
    giveBackSoundBlock(run);
    handBackRegardless(run);
    return endForLackOfMemory(run.sys);
}

}  // namespace

int endForLackOfMemory(const SystemCalls& sys) {
    writeDiagnostic(sys, STDERR_FILENO, "out of memory");
    return exitStatusReport;
}

void shutdownSteps(RunState& run) {
    releaseSoundBlock(run);
    if (run.endingCause != MessageId{} && run.endingCause < firstStartUpFault && consoleHeld(run) &&
        run.console.inputIsConsole && run.console.outputIsConsole) {
        returnPrompt(run);
    }
    handBack(run.takeOvers);
}

int runProgram(RunState& run, Dialogue dialogue) {
    const OperatingSystemVersion version = run.os.version();
    if (version.major < 2) return exitStatusReport;  // refused before anything starts
    try {
        try {
            startUp(run, version);
            dialogue(run);
        } catch (const RunTimeError& error) {
            report(run, error.id, error.offset);
        } catch (const BreakRequest&) {
            endByBreak(run);
        } catch (const std::bad_alloc&) {
            report(run, errorMessage(ErrorNumber::outOfMemory));
        }
        shutdownSteps(run);
    } catch (const OutputFailure& failure) {
        return endByOutputFailure(run, failure.error);
    } catch (const std::bad_alloc&) {
        return endWithoutMemory(run);
    } catch (...) {
        // Nothing else should ever come here: the terminal goes back, then the fault ends
        // the process as std::terminate would.
        handBackRegardless(run);
        std::abort();
    }
    return exitStatusOf(run.endingCause);
}

}  // namespace bitrate
