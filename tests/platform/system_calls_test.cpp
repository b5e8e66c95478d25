#include "platform/system_calls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/fake_system.h"

namespace bitrate {
namespace {

// Each standard handle closed at the start, alone and with others, is /dev/null opened the
// other way round: a read of standard input and a write of the other two fail with EBADF, as
// they would closed, and a descriptor opened later takes none of the three numbers.
TEST(StandardHandles, EachClosedAtTheStartIsFilledSoThatItStillFails) {
    const std::vector<std::vector<int>> closedSets = {{0},    {1},    {2},      {0, 1},
                                                      {0, 2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closedSets) {
        std::string name;
        for (const int fd : closed) name += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + name);
        FakeSystem fake;
        fake.files["/dev/null"] = {};
        fake.files["/dev/tty"] = {};
        const int file = fake.addDescriptor();
        fake.setStandardHandles(file, file);
        fake.addDescriptor({}, 2);
        for (const int fd : closed) fake.close(fd);
        fake.reuseClosedStandardHandles = true;  // as the system gives the lowest number
        const SystemCalls sys = fake.calls();

        fillClosedStandardHandles(sys);

        for (int fd = 0; fd <= 2; ++fd) {
            ASSERT_TRUE(fake.isOpen(fd)) << fd;
            const bool wasClosed = std::count(closed.begin(), closed.end(), fd) != 0;
            char byte = 'x';
            if (fd == 0) {
                EXPECT_EQ(sys.read(fd, &byte, 1) == -1 && errno == EBADF, wasClosed);
            } else {
                EXPECT_EQ(sys.write(fd, &byte, 1) == -1 && errno == EBADF, wasClosed) << fd;
            }
        }
        EXPECT_EQ(fake.files["/dev/null"].contents, "");
        EXPECT_GT(sys.open("/dev/tty", O_RDWR, 0), 2);
    }
}

TEST(StandardHandles, OpenOnesAreLeftAsTheyAreAndANullDeviceThatCannotOpenChangesNothing) {
    FakeSystem fake;
    const int file = fake.addDescriptor();
    fake.setStandardHandles(file, file);
    fake.addDescriptor({}, 2);
    const SystemCalls sys = fake.calls();
    fillClosedStandardHandles(sys);
    EXPECT_EQ(fake.systemCalls, 3) << "one look at each handle, nothing opened";

    fake.close(1);  // and this system has no /dev/null
    fillClosedStandardHandles(sys);
    EXPECT_FALSE(fake.isOpen(1));
    EXPECT_TRUE(fake.isOpen(0));
    EXPECT_TRUE(fake.isOpen(2));
}

}  // namespace
}  // namespace bitrate
