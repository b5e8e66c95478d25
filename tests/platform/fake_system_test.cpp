// The fake system's waiting and its faults, which the keyboard, pause and run frame tests
// rely on.
#include "support/fake_system.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace bitrate {
namespace {

constexpr std::int64_t millisecond = 1'000'000;

TEST(FakeSystem, PollWaitsOnTheFakeClockUntilInputArrivesOrTheTimeout) {
    FakeSystem fake;
    const SystemCalls sys = fake.calls();
    const int tty = fake.addTerminal();
    fake.scheduleInput(30 * millisecond, tty, "a");
    pollfd wanted{tty, POLLIN, 0};
    EXPECT_EQ(sys.poll(&wanted, 1, 10), 0);
    EXPECT_EQ(fake.now, 10 * millisecond);
    int waiting = -1;
    EXPECT_EQ(sys.bytesWaiting(tty, &waiting), 0);
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(sys.poll(&wanted, 1, 100), 1);
    EXPECT_EQ(fake.now, 30 * millisecond);
    EXPECT_EQ(wanted.revents, POLLIN);
    EXPECT_EQ(sys.bytesWaiting(tty, &waiting), 0);
    EXPECT_EQ(waiting, 1);
    char key = 0;
    EXPECT_EQ(sys.read(tty, &key, 1), 1);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(sys.read(tty, &key, 1), 0);  // nothing more will come: end of input
}

// A signal ends a waiting poll at its moment, never one that does not wait; a terminal that
// hangs up when drained answers the wait for ever that nothing else would end.
TEST(FakeSystem, SignalsEndWaitingPollsAndADrainedTerminalHangsUp) {
    FakeSystem fake;
    const SystemCalls sys = fake.calls();
    const int tty = fake.addTerminal();
    fake.scheduleInput(50 * millisecond, tty, "a");
    fake.scheduleInterrupt(20 * millisecond);
    pollfd wanted{tty, POLLIN, 0};
    EXPECT_EQ(sys.poll(&wanted, 1, 0), 0);
    errno = 0;
    EXPECT_EQ(sys.poll(&wanted, 1, -1), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(fake.now, 20 * millisecond);
    EXPECT_EQ(sys.poll(&wanted, 1, -1), 1);
    EXPECT_EQ(fake.now, 50 * millisecond);
    char key = 0;
    EXPECT_EQ(sys.read(tty, &key, 1), 1);
    fake.descriptor(tty).hangsUpWhenDrained = true;
    EXPECT_EQ(sys.poll(&wanted, 1, 10), 0);  // a wait with a limit still times out
    EXPECT_EQ(sys.poll(&wanted, 1, -1), 1);
    EXPECT_EQ(wanted.revents, POLLHUP);
}

// Each table reaches the fake that made it: two fakes side by side keep apart.
TEST(FakeSystem, TwoFakesKeepTheirOwnDescriptorsAndClocks) {
    FakeSystem first;
    FakeSystem second;
    const SystemCalls one = first.calls();
    const SystemCalls other = second.calls();
    const int fd = first.addDescriptor();
    EXPECT_EQ(second.addDescriptor(), fd);
    second.advance(5 * millisecond);
    EXPECT_EQ(one.write(fd, "ab", 2), 2);
    EXPECT_EQ(other.write(fd, "c", 1), 1);
    EXPECT_EQ(first.descriptor(fd).output, "ab");
    EXPECT_EQ(second.descriptor(fd).output, "c");
    EXPECT_EQ(one.monotonicNanoseconds(), 0);
    EXPECT_EQ(other.monotonicNanoseconds(), 5 * millisecond);
}

TEST(FakeSystem, InjectedFaultsHitTheCallsTheyNameAndThenStop) {
    FakeSystem fake;
    const SystemCalls sys = fake.calls();
    const int a = fake.addDescriptor();
    const int b = fake.addDescriptor();
    fake.failNext(FakeCall::write, EIO, 2, b);
    EXPECT_EQ(sys.write(a, "x", 1), 1);
    EXPECT_EQ(sys.write(b, "x", 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(sys.write(b, "x", 1), -1);
    EXPECT_EQ(sys.write(b, "y", 1), 1);
    EXPECT_EQ(fake.descriptor(b).output, "y");

    fake.descriptor(a).mostPerWrite = 2;
    EXPECT_EQ(sys.write(a, "abcde", 5), 2);
    fake.failNext(FakeCall::write, EINTR, 1, a);
    EXPECT_EQ(writeAll(sys, a, "fgh", 3), 3);
    EXPECT_EQ(fake.descriptor(a).output, "xabfgh");
    EXPECT_EQ(fake.interruptsSeen, 1);
}

TEST(FakeSystem, OpeningPathsGivesFilesTerminalsAndTheirErrors) {
    FakeSystem fake;
    const SystemCalls sys = fake.calls();
    const int tty = fake.addTerminal("/dev/tty");
    fake.files["/dir"].directory = true;
    EXPECT_EQ(sys.open("/missing", O_WRONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(sys.open("/dir", O_WRONLY | O_CREAT, 0666), -1);
    EXPECT_EQ(errno, EISDIR);
    const int file = sys.open("/new", O_WRONLY | O_CREAT | O_APPEND, 0666);
    ASSERT_GE(file, 0);
    sys.write(file, "ab", 2);
    sys.close(file);
    const int again = sys.open("/new", O_WRONLY | O_APPEND, 0);
    sys.write(again, "c", 1);
    EXPECT_EQ(fake.files["/new"].contents, "abc");
    const int opened = sys.open("/dev/tty", O_RDWR, 0);
    EXPECT_NE(opened, tty);
    sys.write(opened, "z", 1);
    EXPECT_EQ(fake.descriptor(tty).output, "z");  // one terminal behind both descriptors
    EXPECT_EQ(sys.isTerminal(opened), 1);
    EXPECT_EQ(sys.isTerminal(file), 0);
}

}  // namespace
}  // namespace bitrate
