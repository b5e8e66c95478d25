#include "platform/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace bitrate {
namespace {

// Enough for an exception and a report, and below malloc's threshold for a mapping of its
// own, so that what is given back stays in the heap.
constexpr std::size_t reserveSize = std::size_t{64} * 1024;

void* reserve = nullptr;

// The first failure gives the reserve back and lets the allocation try again; the next one
// throws, with room for the exception.
void giveBackReserve() {
    if (reserve == nullptr) {
        std::set_new_handler(nullptr);
        throw std::bad_alloc();
    }
    std::free(reserve);
    reserve = nullptr;
}

}  // namespace

bool keepMemoryInReserve() {
    reserve = std::malloc(reserveSize);
    if (reserve == nullptr) return false;
    std::set_new_handler(giveBackReserve);
    return true;
}

}  // namespace bitrate
