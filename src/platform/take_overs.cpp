#include "platform/take_overs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>
#include <utility>

#include "platform/signals.h"

namespace bitrate {
namespace {

// How long the writes of an ending by a signal may wait for room.
constexpr std::int64_t endingWritesNanoseconds = 50'000'000;

// The stack the fatal-fault path walks: a signal handler can reach nothing else.
std::atomic<const TakeOverStack*> published = nullptr;

// Gives back every entry, each popped first; returns the first failure.
std::exception_ptr giveBackAll(TakeOverStack& stack) {
    std::exception_ptr failure;
    for (std::size_t held = stack.count.load(); held > 0; held = stack.count.load()) {
        const TakeOver entry = stack.entries[held - 1];
        stack.count.store(held - 1, std::memory_order_release);
        if (entry.guard->giveBack == nullptr) continue;
        try {
            entry.guard->giveBack(*stack.sys, entry.context);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    return failure;
}

void suspendAll(TakeOverStack& stack) {
    for (std::size_t i = stack.count.load(); i-- > 0;) {
        TakeOver& entry = stack.entries[i];
        if (entry.guard->suspend != nullptr && entry.guard->suspend(*stack.sys, entry.context))
            entry.suspended = true;
    }
}

void resumeAll(TakeOverStack& stack) {
    for (std::size_t i = 0; i < stack.count.load(); ++i) {
        TakeOver& entry = stack.entries[i];
        const bool suspended = std::exchange(entry.suspended, false);
        if (entry.guard->resume != nullptr)
            entry.guard->resume(*stack.sys, entry.context, suspended);
    }
}

}  // namespace

TakeOverStack::~TakeOverStack() {
    const TakeOverStack* self = this;
    published.compare_exchange_strong(self, nullptr);
}

FaultRestore faultBytes(int fd, std::string_view bytes) {
    FaultRestore restore;
    restore.bytesFd = fd;
    restore.length = std::min(bytes.size(), restore.bytes.size());
    std::copy_n(bytes.begin(), restore.length, restore.bytes.begin());
    return restore;
}

void holdTakeOver(TakeOverStack& stack, const TakeOver& takeOver) {
    const std::size_t held = stack.count.load();
    if (held == stack.entries.size()) std::abort();
    stack.entries[held] = takeOver;
    stack.count.store(held + 1, std::memory_order_release);
    published.store(&stack, std::memory_order_release);
}

bool holds(const TakeOverStack& stack, const void* context) {
    const auto held = stack.entries.begin() + static_cast<std::ptrdiff_t>(stack.count.load());
    return std::any_of(stack.entries.begin(), held,
                       [context](const TakeOver& entry) { return entry.context == context; });
}

void handBack(TakeOverStack& stack) {
    stack.handingBack = true;
    const std::exception_ptr failure = giveBackAll(stack);
    stack.handingBack = false;
    if (const int signal = signalNotes().terminateBy; signal != 0) endBySignal(signal);
    if (failure) std::rethrow_exception(failure);
}

void actOnSignalNotes(void* context) {
    TakeOverStack& stack = *static_cast<TakeOverStack*>(context);
    SignalNotes& notes = signalNotes();
    // A signal that comes during a walk of the stack this loop makes is looked at once that
    // walk is done: a walk is never cut short by another.
    if (stack.actingOnNotes) return;
    stack.actingOnNotes = true;
    for (;;) {
        if (const int signal = notes.terminateBy; signal != 0) {
            // A full pipe or a terminal nobody reads may not hold the ending up.
            SystemCalls& sys = *stack.sys;
            if (sys.writesGiveUpAt == 0)
                sys.writesGiveUpAt = sys.monotonicNanoseconds() + endingWritesNanoseconds;
            if (stack.handingBack) break;  // the hand-back under way ends by it once done
            stack.handingBack = true;
            giveBackAll(stack);  // whatever fails on the way is left: nothing more can be reported
            endBySignal(signal);
        }
        if (notes.stopAsked != 0) {
            notes.stopAsked = 0;
            suspendAll(stack);
            if (notes.terminateBy == 0) stopBySignal();
            notes.resumed = 1;
        } else if (notes.resumed != 0 || notes.resized != 0) {
            notes.resumed = 0;
            notes.resized = 0;
            resumeAll(stack);
        } else {
            break;
        }
    }
    stack.actingOnNotes = false;
}

void giveBackInFault() {
    const TakeOverStack* stack = published.load(std::memory_order_acquire);
    if (stack == nullptr) return;
    for (std::size_t i = stack->count.load(std::memory_order_acquire); i-- > 0;) {
        const FaultRestore& fault = stack->entries[i].fault;
        if (fault.onlyWhile != nullptr && *fault.onlyWhile == 0) continue;
        if (fault.settingsFd >= 0) tcsetattr(fault.settingsFd, TCSANOW, &fault.settings);
        if (fault.bytesFd >= 0 && fault.length > 0) {
            [[maybe_unused]] const ssize_t written =
                write(fault.bytesFd, fault.bytes.data(), fault.length);
        }
    }
}

}  // namespace bitrate
