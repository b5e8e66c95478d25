#pragma once
// The frame of a run: the start-up, the dialogue under one catch point, the report of a
// fault or a break, and the closing sequence that hands back everything the start-up took
// over. The exit status tells the endings apart (exit_status.h).
#include "runtime/run_state.h"

namespace bitrate {

using Dialogue = void (*)(RunState& run);

// The whole run; returns the exit status: 0 for the normal end, 130 for a break, 1 for an
// ending by a report or when standard output cannot be written. A signal from outside ends
// the process by itself.
int runProgram(RunState& run, Dialogue dialogue);

// Memory ran out where not even its report could be made: one line on standard error;
// returns the exit status, 1.
int endForLackOfMemory(const SystemCalls& sys);

// The closing sequence: the sound block back, the return prompt after an error or a break
// when both standard handles are the console, then everything else handed back.
void shutdownSteps(RunState& run);

}  // namespace bitrate
