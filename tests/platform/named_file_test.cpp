// Files named on the command line, on the fake system: a regular file opens with its size;
// one that is missing, cannot be read, or is a directory, a FIFO or a device is refused with
// a message that names it, a directory without being opened, and nothing stays open.
#include "platform/named_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fake_system.h"

namespace bitrate {
namespace {

TEST(NamedFile, OnlyAReadableRegularFileOpens) {
    FakeSystem fake;
    fake.files["/films/rows.csv"].contents = "1:30:00,128,700\n";
    fake.files["/films/secret.csv"].openError = EACCES;
    fake.files["/films"].directory = true;
    // A FIFO and a terminal that the fake's stat takes for regular files, as if each path had
    // been replaced between the look and the open: the descriptor's own status counts.
    fake.files["/films/pipe"].descriptor = fake.addDescriptor();
    fake.addTerminal("/dev/tty");
    fake.files["/films/\033]0;x"].directory = true;
    const SystemCalls sys = fake.calls();

    const NamedFile rows = openNamedFile(sys, "/films/rows.csv");
    EXPECT_EQ(rows.problem, "");
    EXPECT_EQ(rows.size, 16u);
    EXPECT_TRUE(fake.isOpen(rows.fd));

    struct Refused {
        const char* path;
        const char* problem;
        bool opened;  // it was opened before it was refused: its descriptor is closed again
    };
    const Refused refusals[] = {
        {"/films/none.csv", "'/films/none.csv': No such file or directory", false},
        {"/films/secret.csv", "'/films/secret.csv': Permission denied", false},
        {"/films", "'/films': Is a directory", false},
        {"/films/pipe", "'/films/pipe': not a regular file", true},
        {"/dev/tty", "'/dev/tty': not a regular file", true},
        {"/films/\033]0;x", "'/films/'$'\\033'']0;x': Is a directory", false},
    };
    for (const Refused& refused : refusals) {
        const NamedFile file = openNamedFile(sys, refused.path);
        EXPECT_EQ(file.problem, refused.problem);
        EXPECT_EQ(file.fd, -1);
        const int next = fake.addDescriptor();  // the fake numbers descriptors in order
        if (refused.opened) {
            EXPECT_FALSE(fake.isOpen(next - 1)) << refused.path;
        }
    }
}

}  // namespace
}  // namespace bitrate
