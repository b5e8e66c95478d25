#pragma once
// Memory kept in reserve for the moment the heap runs out: it is given back just before
// `std::bad_alloc` is thrown, so that the exception itself, and the "Out of memory" report
// that follows, still find the little memory they need.

namespace bitrate {

// Takes the reserve and makes `std::new_handler` give it back when an allocation fails.
// False when not even the reserve could be had.
bool keepMemoryInReserve();

}  // namespace bitrate
