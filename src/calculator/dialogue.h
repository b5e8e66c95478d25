#pragma once
// The calculator's dialogue, the module BITRATE: the whole of the program's own logic,
// run once from top to bottom by the frame of the run.
#include "runtime/run_state.h"

namespace bitrate {

void runDialogue(RunState& run);

}  // namespace bitrate
