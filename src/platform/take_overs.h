#pragma once
// What a run takes over from the process and its terminal (the floating-point mode, the
// signals' wake-up pipe and dispositions, the console and the cursor's shape, the terminal's
// settings, the keyboard protocol's flags), each held as a guard on one stack as it is taken.
// Every ending walks that stack from the top: the hand-back, the stop at SIGTSTP and the
// continue, the ending by a signal from outside, and a fatal fault of the program itself,
// which walks it from a signal handler and so reads only what each entry published as it was
// pushed.
#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <string_view>
#include <termios.h>

#include "platform/system_calls.h"

namespace bitrate {

// How one kind of take-over is given back, each function handed the run's system calls and
// the entry's context; a null function has nothing to do.
struct Guard {
    // At every ending, once.
    void (*giveBack)(SystemCalls& sys, void* context);
    // Before the process stops: what the user's shell must have meanwhile. True where
    // something was given back that the next `resume` takes over again.
    bool (*suspend)(SystemCalls& sys, void* context);
    // After every continue and every resize; `suspended`: this entry's `suspend` gave
    // something back since the last resume.
    void (*resume)(SystemCalls& sys, void* context, bool suspended);
};

// What the fatal-fault path puts back for an entry, by async-signal-safe calls alone:
// `settings` on `settingsFd`, then `bytes` written to `bytesFd` (-1: none of either), and
// only while `*onlyWhile` is not 0 (null: always). Filled before the entry is published,
// then never changed: a handler reads nothing half-written.
constexpr std::size_t faultBytesSize = 64;
struct FaultRestore {
    int settingsFd = -1;
    termios settings{};
    int bytesFd = -1;
    std::array<char, faultBytesSize> bytes{};
    std::size_t length = 0;
    const volatile std::sig_atomic_t* onlyWhile = nullptr;
};

// Up to `faultBytesSize` of `bytes` to be written to `fd` on a fatal fault.
FaultRestore faultBytes(int fd, std::string_view bytes);

struct TakeOver {
    const Guard* guard = nullptr;
    void* context = nullptr;
    FaultRestore fault;
    bool suspended = false;  // see `Guard::resume`
};

// Room for every take-over of a run.
constexpr std::size_t takeOverCapacity = 8;

// Fixed in place: a signal handler may reach it. The entries below `count` are published.
struct TakeOverStack {
    explicit TakeOverStack(SystemCalls& runSystemCalls) : sys(&runSystemCalls) {}
    // No longer reachable from the fatal-fault path.
    ~TakeOverStack();
    TakeOverStack(const TakeOverStack&) = delete;
    TakeOverStack& operator=(const TakeOverStack&) = delete;

    SystemCalls* sys;
    std::array<TakeOver, takeOverCapacity> entries{};
    std::atomic<std::size_t> count = 0;
    bool handingBack = false;    // every entry is being given back
    bool actingOnNotes = false;  // `actOnSignalNotes` is under way
};

// Pushes `takeOver`, published to the fatal-fault path at once: from the first push the
// stack is the one that path walks. A push beyond `takeOverCapacity` is a fault of the
// program: it aborts.
void holdTakeOver(TakeOverStack& stack, const TakeOver& takeOver);

// Whether an entry with `context` is held.
bool holds(const TakeOverStack& stack, const void* context);

// Gives back every entry held, the last taken first, each leaving the stack before its
// give-back runs. A signal from outside that comes meanwhile (while a write waits for room)
// cuts no give-back short: its writes then give up after 50 ms, and once everything is given
// back the signal ends the process. A failed give-back (a write of standard output) does not
// stop the others: the first failure is thrown once everything is given back.
void handBack(TakeOverStack& stack);

// The system calls' interrupt action while the run's handlers take notes (`context`: the
// stack): a signal from outside that ends the run hands everything back (writes give up
// after 50 ms) and ends the process by it; a stop suspends every entry from the top, stops,
// and once continued resumes them from the bottom; a continue or a resize alone resumes them.
// What comes during one of these walks is acted on once it is done.
void actOnSignalNotes(void* context);

// The fatal-fault path: the `FaultRestore` of each entry held, from the top. Async-signal-safe;
// nothing where no stack holds anything.
void giveBackInFault();

}  // namespace bitrate
