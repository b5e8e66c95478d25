/*
 * Prepares a RunState on a fake system, either with redirected input and output or with one
 * terminal for both, and loads the answers or keys beforehand.
 */
#include "support/fake_run.h"

#include <utility>

namespace bitrate {

RedirectedFakeRun::RedirectedFakeRun(std::string answers) {
    input = fake.addDescriptor();
    output = fake.addDescriptor();
    fake.setStandardHandles(input, output);
    fake.addDescriptor({}, 2);
    fake.descriptor(input).input = std::move(answers);
    run.sys = fake.calls();
}

void RedirectedFakeRun::setEnvironment(std::vector<std::string> entries) {
    environment_ = std::move(entries);
    environmentPointers_.clear();
    // The pointers reach into environment_'s own strings, so they are rebuilt after each
    // replacement; the closing nullptr marks the end of the list.
    for (std::string& entry : environment_) environmentPointers_.push_back(entry.data());
    environmentPointers_.push_back(nullptr);
    run.environment = environmentPointers_.data();
}

ConsoleFakeRun::ConsoleFakeRun(std::string typedAhead) {
    terminal = fake.addTerminal("/dev/tty");
    fake.setStandardHandles(terminal, terminal);
    fake.addDescriptor({}, 2);
    fake.descriptor(terminal).input = std::move(typedAhead);
    run.sys = fake.calls();
    run.consoleSettings.term = "xterm";
}

}  // namespace bitrate
