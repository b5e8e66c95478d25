#include "calculator/dialogue.h"

#include <string_view>

#include "calculator/bitrate_arithmetic.h"
#include "calculator/timed_pause.h"
#include "console/number_text.h"
#include "console/numeric_entry.h"

namespace bitrate {
namespace {

constexpr std::string_view bannerTitle = "DIVX bitrate calculator";
constexpr std::string_view creditLine = "by the bitrate developers";
constexpr std::string_view resultLabel = "DIVX video bitrate should be:";
constexpr std::string_view unit = "kbps";

// The step now running; a fault inside a service it calls is located by it.
void atStep(RunState& run, int step) { run.callerOffset = offsetOfDialogueStep(step); }

// Asks one question and waits for its answer. The entry's state lives in run.entry, which every
// question reuses, so one entry must be ended before the next begins.
void enterSingle(RunState& run, std::string_view prompt, Single& variable) {
    beginEntry(run.entry, {run.console, run.editor, run.keyboard, *run.store, *run.fpu},
               constantText(prompt), EntryDescriptor{oneSingleItem});
    takeSingle(run.entry, variable);
    endEntry(run.entry);
}

}  // namespace

void runDialogue(RunState& run) {
    ConsoleState& console = run.console;
    TextStore& store = *run.store;
    const FpuBackend& fpu = *run.fpu;
    BitrateVariables answers;
    StringValue resultText;

    atStep(run, 1);
    clearScreen(console);
    atStep(run, 2);
    writeLine(console, store, constantText(bannerTitle));
    atStep(run, 3);
    writeLine(console, store, constantText(creditLine));
    atStep(run, 4);
    writeLine(console, store, constantText(""));
    atStep(run, 5);
    writeLine(console, store, constantText("Video"));
    atStep(run, 6);
    enterSingle(run, "Hours: ", answers.hours);
    atStep(run, 7);
    enterSingle(run, "Minutes: ", answers.minutes);
    atStep(run, 8);
    enterSingle(run, "Seconds: ", answers.seconds);
    atStep(run, 9);
    writeLine(console, store, constantText(""));
    atStep(run, 10);
    writeLine(console, store, constantText("Audio"));
    atStep(run, 11);
    enterSingle(run, "Bitrate (kilobits/sec): ", answers.audioKbps);
    atStep(run, 12);
    writeLine(console, store, constantText(""));
    atStep(run, 13);
    writeLine(console, store, constantText("Output"));
    atStep(run, 14);
    enterSingle(run, "Desired filesize (megabytes): ", answers.fileMegabytes);
    atStep(run, 15);
    const Single videoBitrate = computeVideoBitrate(fpu, answers);
    atStep(run, 16);
    assignText(store, resultText, singleToText(store, fpu, videoBitrate));
    atStep(run, 17);
    writeLine(console, store, constantText(""));
    atStep(run, 18);
    writeLine(console, store,
              joinText(store, joinText(store, constantText(resultLabel), resultText),
                       constantText(unit)));
    atStep(run, 19);
    // The pause begins as the result is shown, taken just before, so that a key pressed once
    // the result is seen ends it however soon that is. Its key goes on to the shell in its
    // ordinary form: the terminal's own keys are given back within it.
    const PauseBeginning pause = beginPause(run.sys, run.clock, run.keyboard);
    flushConsole(console);
    stopPcKeys(run.sys, run.keyboard);
    timedPause(run.sys, run.clock, run.keyboard, 5, pause);
    atStep(run, 20);
}

}  // namespace bitrate
