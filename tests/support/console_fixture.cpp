/*
 * Sets up a fake terminal, points standard input and output at it or at plain descriptors, and
 * then starts a console on them through the fake's call table.
 */
#include "support/console_fixture.h"

namespace bitrate {

ConsoleFixture::ConsoleFixture(ConsoleFixtureOptions options) {
    sys = fake.calls();
    terminal = fake.addTerminal("/dev/tty");
    fake.descriptor(terminal).size = winsize{static_cast<unsigned short>(options.rows),
                                             static_cast<unsigned short>(options.columns), 0, 0};
    output = options.outputIsConsole ? terminal : fake.addDescriptor();
    const int input = options.inputIsConsole ? terminal : fake.addDescriptor();
    fake.setStandardHandles(input, output);
    ConsoleSettings settings;
    settings.term = options.term;
    settings.utf8 = options.utf8;
    settings.printerPath = options.printerPath;
    // Comes last because the console starts on the handles, window size and table prepared above.
    console = startConsole(sys, settings, loadTerminfo(options.term).capabilities);
}

std::string ConsoleFixture::printed() const {
    const auto found = fake.files.find(console.devices.printer.path);
    // A printer file that was never opened has no entry, which reads as nothing printed.
    return found == fake.files.end() ? std::string() : found->second.contents;
}

StringValue textOf(std::string_view text) {
    return StringValue{static_cast<std::uint16_t>(text.size()),
                       reinterpret_cast<const std::uint8_t*>(text.data())};
}

}  // namespace bitrate
