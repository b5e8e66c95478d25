// bitrate: the video bit rate calculator. The program itself is the library; this only
// hands it the process.
#include <new>
#include <unistd.h>

#include "calculator/command_line_answer.h"
#include "calculator/dialogue.h"
#include "platform/memory_reserve.h"
#include "calculator/command_line.h"
#include "runtime/run_frame.h"

int main(int argc, char** argv) {
    bitrate::fillClosedStandardHandles(bitrate::posixSystemCalls());
    bitrate::installLastResortTerminate();
    const bitrate::SystemCalls sys = bitrate::posixSystemCalls();
    if (!bitrate::keepMemoryInReserve()) return bitrate::endForLackOfMemory(sys);
    try {
        const bitrate::CommandLine commandLine =
            bitrate::readCommandLine(argc, argv, sys, STDOUT_FILENO, STDERR_FILENO);
        switch (commandLine.action) {
            case bitrate::CommandAction::ended: return commandLine.status;
            case bitrate::CommandAction::answer:
                return bitrate::answerFromCommandLine(commandLine.request, environ, sys,
                                                      STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO,
                                                      true);
            case bitrate::CommandAction::runDialogue: break;
        }
        bitrate::RunState run;
        run.environment = environ;
        run.processEndsWithRun = true;
        run.consoleSettings = bitrate::consoleSettingsFromEnvironment(environ);
        return bitrate::runProgram(run, bitrate::runDialogue);
    } catch (const std::bad_alloc&) {
        // Outside the run: nothing to hand back, nowhere to report but here.
        return bitrate::endForLackOfMemory(sys);
    }
}
