/*
 * Does arithmetic on whole numbers held as up to 128 limbs of 32 bits, lowest first, passing
 * carries and borrows along in 64-bit integers. Two rules tie the functions together: the highest
 * limb in use is nonzero, which `compare` and `shiftedLeft` rely on, and limbs past the length are
 * zero, which `sum` and `difference` rely on when the operands differ in length. A result that may
 * outgrow the limbs passes `needLimbs` before the write that would overrun them.
 */
#include "base/wide_unsigned.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace bitrate {
namespace {

// One more than the largest limb; `divide` tests its quotient estimates against it.
constexpr std::uint64_t limbBase = std::uint64_t{1} << 32;

// Drops zero limbs only, so the storage past the new length is still all zero. A value of zero
// ends with length 0.
void trim(WideUnsigned& x) {
    while (x.length > 0 && x.limbs[x.length - 1] == 0) --x.length;
}

void needLimbs(std::size_t count) {
    if (count > WideUnsigned::capacity) throw std::length_error("wider than 4096 bits");
}

}  // namespace

WideUnsigned wideOf(std::uint64_t value) {
    WideUnsigned x;
    x.limbs[0] = static_cast<std::uint32_t>(value);
    x.limbs[1] = static_cast<std::uint32_t>(value >> 32);
    // Both halves count at first and `trim` settles the length: 5 keeps one limb, 0 keeps none.
    x.length = 2;
    trim(x);
    return x;
}

bool isZero(const WideUnsigned& x) { return x.length == 0; }

int compare(const WideUnsigned& a, const WideUnsigned& b) {
    // A longer number is the larger one only because neither has a zero limb on top.
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    for (std::size_t i = a.length; i-- > 0;) {
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
}

WideUnsigned sum(const WideUnsigned& a, const WideUnsigned& b) {
    const std::size_t longer = std::max(a.length, b.length);
    WideUnsigned x;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < longer; ++i) {
        carry += std::uint64_t{a.limbs[i]} + b.limbs[i];  // limbs past a length are 0
        x.limbs[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    x.length = longer;
    // No `trim` is needed: if the top limb wrapped round to 0, this carry becomes the new top
    // limb.
    if (carry != 0) {
        needLimbs(longer + 1);
        x.limbs[x.length++] = static_cast<std::uint32_t>(carry);
    }
    return x;
}

// Runs over the limbs of `a` and drops the last borrow, so it needs a >= b. For 2^32 - 1, the low
// limb gives d = -1, stored as 0xFFFFFFFF with a borrow of 1; the high limb becomes 1 - 0 - 1 = 0
// and is trimmed away.
WideUnsigned difference(const WideUnsigned& a, const WideUnsigned& b) {
    WideUnsigned x;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.length; ++i) {
        const std::int64_t d = std::int64_t{a.limbs[i]} - b.limbs[i] - borrow;
        x.limbs[i] = static_cast<std::uint32_t>(d);
        borrow = d < 0 ? 1 : 0;
    }
    x.length = a.length;
    trim(x);
    return x;
}

WideUnsigned product(const WideUnsigned& a, const WideUnsigned& b) {
    WideUnsigned x;
    if (isZero(a) || isZero(b)) return x;
    needLimbs(a.length + b.length - 1);  // the product has this many limbs, or one more
    // Wide enough for any two operands, so the loops need no bounds check. 64 limbs times 65 pass
    // the test above but may come to 128 or 129 limbs; the second `needLimbs` decides.
    std::array<std::uint32_t, 2 * WideUnsigned::capacity> limbs{};
    for (std::size_t i = 0; i < a.length; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.length; ++j) {
            // Cannot overflow: (2^32 - 1)^2 plus a limb and a carry of at most 2^32 - 1 each is
            // exactly 2^64 - 1.
            carry += std::uint64_t{a.limbs[i]} * b.limbs[j] + limbs[i + j];
            limbs[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        // Assigned, not added: no earlier row has reached this limb.
        limbs[i + b.length] = static_cast<std::uint32_t>(carry);
    }
    std::size_t length = a.length + b.length;
    while (limbs[length - 1] == 0) --length;
    needLimbs(length);
    std::copy(limbs.begin(), limbs.begin() + static_cast<std::ptrdiff_t>(length), x.limbs.begin());
    x.length = length;
    return x;
}

void multiplyAdd(WideUnsigned& x, std::uint32_t factor, std::uint32_t addend) {
    // The addend enters as the first carry, so a zero `x`, which skips the loop, still becomes
    // `addend`. With x = 12, factor 10 and addend 3 the result is 123.
    std::uint64_t carry = addend;
    for (std::size_t i = 0; i < x.length; ++i) {
        carry += std::uint64_t{x.limbs[i]} * factor;
        x.limbs[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0) {
        needLimbs(x.length + 1);
        x.limbs[x.length++] = static_cast<std::uint32_t>(carry);
    }
    trim(x);  // a factor of 0
}

WideUnsigned shiftedLeft(const WideUnsigned& x, unsigned bits) {
    WideUnsigned y;
    if (isZero(x)) return y;
    // The bits `x` really uses, which give the exact length of the result. For 1 shifted by 40:
    // width 1, length (1 + 40 + 31) / 32 = 2, one whole limb and 8 bits, so limb 1 becomes 256.
    const std::size_t width =
        x.length * 32 - static_cast<std::size_t>(std::countl_zero(x.limbs[x.length - 1]));
    const std::size_t length = (width + bits + 31) / 32;
    needLimbs(length);
    const std::size_t whole = bits / 32;
    const unsigned part = bits % 32;
    for (std::size_t i = 0; i < x.length; ++i) {
        const std::uint64_t moved = std::uint64_t{x.limbs[i]} << part;
        y.limbs[i + whole] |= static_cast<std::uint32_t>(moved);
        // The upper half of the top limb is zero when it would fall past `length`; skipping it
        // keeps the index inside the array at full capacity.
        if (i + whole + 1 < length)
            y.limbs[i + whole + 1] = static_cast<std::uint32_t>(moved >> 32);
    }
    y.length = length;
    return y;
}

std::uint32_t divideInPlace(WideUnsigned& x, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = x.length; i-- > 0;) {
        // The remainder is below the divisor, so the quotient of `part` fits one limb.
        const std::uint64_t part = remainder << 32 | x.limbs[i];
        x.limbs[i] = static_cast<std::uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    trim(x);
    return static_cast<std::uint32_t>(remainder);
}

// Knuth's algorithm D (The Art of Computer Programming, 4.3.1), in the form of Hacker's
// Delight's divmnu: the divisor shifted until its top bit is set, so that each estimate of a
// quotient limb from the top two limbs is at most two too large.
void divide(const WideUnsigned& dividend, const WideUnsigned& divisor, WideUnsigned& quotient,
            WideUnsigned& remainder) {
    if (isZero(divisor)) throw std::domain_error("division by zero");
    if (compare(dividend, divisor) < 0) {
        // Cleared before `dividend` is read, so the results must be other objects than the
        // operands. This early return also keeps `m` below from going negative.
        quotient = {};
        remainder = dividend;
        return;
    }
    // The long division reads v[n - 2], so it needs a divisor of at least two limbs.
    if (divisor.length == 1) {
        quotient = dividend;
        remainder = wideOf(divideInPlace(quotient, divisor.limbs[0]));
        return;
    }
    const std::size_t n = divisor.length;
    const std::size_t m = dividend.length - n;
    const auto shift = static_cast<unsigned>(std::countl_zero(divisor.limbs[n - 1]));
    // The shifted divisor fits its n limbs; the shifted dividend takes one more.
    std::array<std::uint32_t, WideUnsigned::capacity> v{};
    std::array<std::uint32_t, WideUnsigned::capacity + 1> u{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t low = i > 0 ? divisor.limbs[i - 1] : 0;
        // Shifting a limb together with its lower neighbour and keeping the upper half also works
        // for a shift of 0, with no shift by 32 on a 32-bit value.
        v[i] = static_cast<std::uint32_t>((std::uint64_t{divisor.limbs[i]} << 32 | low) << shift >>
                                          32);
    }
    for (std::size_t i = 0; i <= dividend.length; ++i) {
        const std::uint64_t high = i < dividend.length ? dividend.limbs[i] : 0;
        const std::uint64_t low = i > 0 ? dividend.limbs[i - 1] : 0;
        u[i] = static_cast<std::uint32_t>((high << 32 | low) << shift >> 32);
    }
    quotient = {};
    for (std::size_t j = m + 1; j-- > 0;) {
        const std::uint64_t top = std::uint64_t{u[j + n]} << 32 | u[j + n - 1];
        std::uint64_t estimate = top / v[n - 1];
        std::uint64_t rest = top % v[n - 1];
        // The second limb of the divisor corrects the estimate. Once `rest` reaches 2^32 the
        // condition can no longer hold, and shifting `rest` would overflow, hence the break.
        while (estimate >= limbBase || estimate * v[n - 2] > (rest << 32 | u[j + n - 2])) {
            --estimate;
            rest += v[n - 1];
            if (rest >= limbBase) break;
        }
        // u[j ... j+n] -= estimate * v, the last borrow in `t`.
        std::int64_t borrow = 0;
        std::int64_t t = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t p = estimate * v[i];
            t = std::int64_t{u[i + j]} - borrow - static_cast<std::int64_t>(p & 0xFFFFFFFF);
            u[i + j] = static_cast<std::uint32_t>(t);
            // `t >> 32` is zero or negative, so subtracting it adds what this limb fell short to
            // the high half of the product.
            borrow = static_cast<std::int64_t>(p >> 32) - (t >> 32);
        }
        t = std::int64_t{u[j + n]} - borrow;
        u[j + n] = static_cast<std::uint32_t>(t);
        if (t < 0) {  // the estimate was one too large: add the divisor back
            --estimate;
            std::uint64_t carry = 0;
            for (std::size_t i = 0; i < n; ++i) {
                carry += std::uint64_t{u[i + j]} + v[i];
                u[i + j] = static_cast<std::uint32_t>(carry);
                carry >>= 32;
            }
            // The carry cancels the borrow left in the top limb; the wrap-around is intended.
            u[j + n] += static_cast<std::uint32_t>(carry);
        }
        quotient.limbs[j] = static_cast<std::uint32_t>(estimate);
    }
    quotient.length = m + 1;
    trim(quotient);
    remainder = {};
    for (std::size_t i = 0; i < n; ++i) {
        // What is left in `u` is the remainder, still shifted; each limb takes its upper bits back
        // from the one above.
        remainder.limbs[i] =
            static_cast<std::uint32_t>((std::uint64_t{u[i + 1]} << 32 | u[i]) >> shift);
    }
    remainder.length = n;
    trim(remainder);
}

std::string decimalDigits(WideUnsigned x) {
    if (isZero(x)) return "0";
    constexpr std::uint32_t chunk = 1'000'000'000;  // nine digits a division
    std::string reversed;
    while (!isZero(x)) {
        std::uint32_t part = divideInPlace(x, chunk);
        // Every chunk but the last gives nine digits, zeros included; the last stops at its
        // highest nonzero digit. 5000000012 gives part 12, written as 210000000, then 5, and is
        // reversed at the end.
        for (int digit = 0; digit < 9 && (part != 0 || !isZero(x)); ++digit) {
            reversed += static_cast<char>('0' + part % 10);
            part /= 10;
        }
    }
    return {reversed.rbegin(), reversed.rend()};
}

}  // namespace bitrate
