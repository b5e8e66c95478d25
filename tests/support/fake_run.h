#pragma once
// A whole run on the fake system, ready for `runProgram`: its clock is the fake clock, so
// the five-second pause passes at once.
//
//   RedirectedFakeRun redirected("1\n30\n0\n128\n700\n");  // the answers on standard input
//   runProgram(redirected.run, runDialogue);
//   redirected.written()                                   // what standard output got
#include <string>
#include <vector>

#include "runtime/run_state.h"
#include "support/fake_system.h"

namespace bitrate {

// Standard input and output redirected, and no terminal at all (as under cron).
struct RedirectedFakeRun {
    explicit RedirectedFakeRun(std::string answers = {});

    FakeSystem fake;
    RunState run;
    int input = -1;
    int output = -1;

    // The process environment the run reads ("NO87=" and the like).
    void setEnvironment(std::vector<std::string> entries);
    const std::string& written() { return fake.descriptor(output).output; }
    const std::string& errors() { return fake.descriptor(2).output; }

private:
    std::vector<std::string> environment_;
    std::vector<char*> environmentPointers_;
};

// Standard input and output both the terminal /dev/tty (an xterm), with keys typed ahead.
struct ConsoleFakeRun {
    explicit ConsoleFakeRun(std::string typedAhead = {});

    FakeSystem fake;
    RunState run;
    int terminal = -1;
};

}  // namespace bitrate
