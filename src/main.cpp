// bitrate: the video bit rate calculator. The program itself is the library; this only
// hands it the process.
#include <unistd.h>

#include "calculator/dialogue.h"
#include "runtime/command_line.h"
#include "runtime/run_frame.h"

int main(int argc, char** argv) {
    const bitrate::SystemCalls sys = bitrate::posixSystemCalls();
    if (const auto status =
            bitrate::answerCommandLine(argc, argv, sys, STDOUT_FILENO, STDERR_FILENO)) {
        return *status;
    }
    bitrate::RunState run;
    run.environment = environ;
    run.consoleSettings = bitrate::consoleSettingsFromEnvironment(environ);
    return bitrate::runProgram(run, bitrate::runDialogue);
}
