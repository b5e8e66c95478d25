// The power-of-ten constants: 10^(d*8^g) for d = 1..7 at g = 0 and 1 and d = 1..5 at g = 2,
// each the exact power rounded to the nearest extended value, ties to even.
#include "console/power_of_ten.h"

#include <array>

namespace bitrate {
namespace {

constexpr std::array<int, 3> digitsInRow = {7, 7, 5};
constexpr int tableSize = 7 + 7 + 5;
constexpr int largestInTable = 5 * 64 + 7 * 8 + 7;  // 577 octal
constexpr int largestConstant = 5 * 64;             // the last entry, 10^+-320

using PowerTable = std::array<Extended, tableSize>;

// Row g holds the powers d*8^g, d = 1 first.
constexpr PowerTable positivePowers = {{
    {0xa000000000000000ULL, 0x4002},  // 1E+1
    {0xc800000000000000ULL, 0x4005},  // 1E+2
    {0xfa00000000000000ULL, 0x4008},  // 1E+3
    {0x9c40000000000000ULL, 0x400C},  // 1E+4
    {0xc350000000000000ULL, 0x400F},  // 1E+5
    {0xf424000000000000ULL, 0x4012},  // 1E+6
    {0x9896800000000000ULL, 0x4016},  // 1E+7
    {0xbebc200000000000ULL, 0x4019},  // 1E+8
    {0x8e1bc9bf04000000ULL, 0x4034},  // 1E+16
    {0xd3c21bcecceda100ULL, 0x404E},  // 1E+24
    {0x9dc5ada82b70b59eULL, 0x4069},  // 1E+32
    {0xeb194f8e1ae525fdULL, 0x4083},  // 1E+40
    {0xaf298d050e4395d7ULL, 0x409E},  // 1E+48
    {0x82818f1281ed44a0ULL, 0x40B9},  // 1E+56
    {0xc2781f49ffcfa6d5ULL, 0x40D3},  // 1E+64
    {0x93ba47c980e98ce0ULL, 0x41A8},  // 1E+128
    {0xe070f78d3927556bULL, 0x427C},  // 1E+192
    {0xaa7eebfb9df9de8eULL, 0x4351},  // 1E+256
    {0x81842f29f2cce376ULL, 0x4426},  // 1E+320
}};

constexpr PowerTable negativePowers = {{
    {0xcccccccccccccccdULL, 0x3FFB},  // 1E-1
    {0xa3d70a3d70a3d70aULL, 0x3FF8},  // 1E-2
    {0x83126e978d4fdf3bULL, 0x3FF5},  // 1E-3
    {0xd1b71758e219652cULL, 0x3FF1},  // 1E-4
    {0xa7c5ac471b478423ULL, 0x3FEE},  // 1E-5
    {0x8637bd05af6c69b6ULL, 0x3FEB},  // 1E-6
    {0xd6bf94d5e57a42bcULL, 0x3FE7},  // 1E-7
    {0xabcc77118461cefdULL, 0x3FE4},  // 1E-8
    {0xe69594bec44de15bULL, 0x3FC9},  // 1E-16
    {0x9abe14cd44753b53ULL, 0x3FAF},  // 1E-24
    {0xcfb11ead453994baULL, 0x3F94},  // 1E-32
    {0x8b61313bbabce2c6ULL, 0x3F7A},  // 1E-40
    {0xbb127c53b17ec159ULL, 0x3F5F},  // 1E-48
    {0xfb158592be068d2fULL, 0x3F44},  // 1E-56
    {0xa87fea27a539e9a5ULL, 0x3F2A},  // 1E-64
    {0xddd0467c64bce4a1ULL, 0x3E55},  // 1E-128
    {0x91ff83775423cc06ULL, 0x3D81},  // 1E-192
    {0xc0314325637a193aULL, 0x3CAC},  // 1E-256
    {0xfd00b897478238d1ULL, 0x3BD7},  // 1E-320
}};

}  // namespace

Extended scaleByPowerOfTen(const FpuBackend& fpu, Extended x, std::int16_t k) {
    const PowerTable& table = k > 0 ? positivePowers : negativePowers;
    // Only infinities and zeros come out of a scaling this far, so its conditions are moot.
    FpuStatus ignored;
    int remaining = k < 0 ? -static_cast<int>(k) : k;
    while (remaining > largestInTable) {
        x = fpu.multiply(x, table[tableSize - 1], ignored);
        remaining -= largestConstant;
    }
    // The octal digits of |k|, lowest first; rows 0 and 1 hold d = 1..7, row 2 d = 1..5.
    const int low = remaining & 7, middle = (remaining >> 3) & 7, high = remaining >> 6;
    if (low != 0) x = fpu.multiply(x, table[low - 1], ignored);
    if (middle != 0) x = fpu.multiply(x, table[digitsInRow[0] + middle - 1], ignored);
    if (high != 0) x = fpu.multiply(x, table[digitsInRow[0] + digitsInRow[1] + high - 1], ignored);
    return x;
}

}  // namespace bitrate
