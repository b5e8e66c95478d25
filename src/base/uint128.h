#pragma once
// Whole numbers of 128 bits, for exact products of two 64-bit values.
namespace bitrate {

// As g++ and clang provide it.
__extension__ using UInt128 = unsigned __int128;

}  // namespace bitrate
