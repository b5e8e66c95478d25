#pragma once
// A console on a fake system: a terminal of a chosen size as /dev/tty and as the standard
// handles, or standard output redirected to a file. For tests of console output and of
// what is built on it (the line editor, numeric entry, the dialogue).
#include <string>
#include <string_view>

#include "console/console_output.h"
#include "base/text_store.h"
#include "support/fake_system.h"

namespace bitrate {

struct ConsoleFixtureOptions {
    int rows = 25;
    int columns = 80;
    bool outputIsConsole = true;  // false: standard output is the file "stdout"
    bool inputIsConsole = true;   // false: standard input is a pipe (`fake.descriptor(0)`)
    const char* term = "xterm-256color";
    bool utf8 = true;
    std::string printerPath = "printer";
};

struct ConsoleFixture {
    explicit ConsoleFixture(ConsoleFixtureOptions options = {});

    FakeSystem fake;
    SystemCalls sys;
    int terminal = -1;  // the fake terminal's fd
    int output = -1;    // the fd standard output shares
    ConsoleState console;
    TextStore texts;

    // What standard output received (after a flush), and the printer file's contents.
    const std::string& standardOutput() { return fake.descriptor(output).output; }
    std::string printed() const;
};

// A StringValue over `text` (which must outlive it), for tests that do not need the store.
StringValue textOf(std::string_view text);

}  // namespace bitrate
