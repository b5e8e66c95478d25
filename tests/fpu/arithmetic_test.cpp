// Both backends against an exact oracle (MPFR rounding once to a 64-bit significand, with
// the extended exponent range and its denormals) and against each other, bit for bit and
// condition for condition.
#include <mpfr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "support/exact_extended.h"
#include "support/float_bits.h"

namespace bitrate {
namespace {

// The sanitized build runs the same kinds of case, fewer of each.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BITRATE_SANITIZED
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(BITRATE_SANITIZED)
constexpr int iterationScale = 4;
#else
constexpr int iterationScale = 20;
#endif

constexpr std::uint16_t sign = extendedSignBit;
constexpr Extended defaultNaN{0xC000000000000000, 0xFFFF};
constexpr Extended positiveInfinity{extendedIntegerBit, 0x7FFF};
constexpr Extended negativeInfinity{extendedIntegerBit, 0xFFFF};

enum class Operation : std::uint8_t { add, subtract, multiply, divide };
constexpr Operation operations[] = {Operation::add, Operation::subtract, Operation::multiply,
                                    Operation::divide};
const char* nameOf(Operation operation) {
    constexpr const char* names[] = {"add", "subtract", "multiply", "divide"};
    return names[static_cast<int>(operation)];
}

struct Outcome {
    Extended value;
    FpuStatus status;
};

Outcome run(const FpuBackend& fpu, Operation operation, Extended a, Extended b) {
    Outcome outcome{};
    const auto function = operation == Operation::add        ? fpu.add
                          : operation == Operation::subtract ? fpu.subtract
                          : operation == Operation::multiply ? fpu.multiply
                                                             : fpu.divide;
    outcome.value = function(a, b, outcome.status);
    return outcome;
}

std::string describe(FpuStatus status) {
    std::string text;
    if (status.invalid) text += " invalid";
    if (status.divideByZero) text += " divide-by-zero";
    if (status.overflow) text += " overflow";
    return text.empty() ? " none" : text;
}

// A value stored as a single and as a double, with the conditions of each.
struct Narrowed {
    std::uint32_t single;
    std::uint64_t doubleBits;
    FpuStatus singleStatus, doubleStatus;

    friend bool operator==(const Narrowed&, const Narrowed&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Narrowed& narrowed) {
        char text[64];
        std::snprintf(text, sizeof text, "%08x /%s, %016llx /", narrowed.single,
                      describe(narrowed.singleStatus).c_str(),
                      static_cast<unsigned long long>(narrowed.doubleBits));
        return out << text << describe(narrowed.doubleStatus);
    }
};

Narrowed narrow(const FpuBackend& fpu, Extended x) {
    Narrowed narrowed{};
    narrowed.single = bitsOf(fpu.toSingle(x, narrowed.singleStatus));
    narrowed.doubleBits = bitsOf(fpu.toDouble(x, narrowed.doubleStatus));
    return narrowed;
}

// MPFR set up as the extended format: 64-bit significands, exponents from the smallest
// denormal 2^-16445 to the largest finite value below 2^16384. Its exponent range is global,
// so one instance holds it for a test and puts the previous range back.
class ExtendedOracle {
public:
    ExtendedOracle() : savedMinimum_(mpfr_get_emin()), savedMaximum_(mpfr_get_emax()) {
        mpfr_set_emin(-16444);
        mpfr_set_emax(16384);
        mpfr_inits2(64, a_, b_, result_, static_cast<mpfr_ptr>(nullptr));
    }
    ~ExtendedOracle() {
        mpfr_clears(a_, b_, result_, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_emin(savedMinimum_);
        mpfr_set_emax(savedMaximum_);
    }
    ExtendedOracle(const ExtendedOracle&) = delete;
    ExtendedOracle& operator=(const ExtendedOracle&) = delete;

    // The correctly rounded result and its conditions; a and b finite and supported.
    Outcome run(Operation operation, Extended a, Extended b) {
        mpfrFromExtended(a_, a);
        mpfrFromExtended(b_, b);
        mpfr_clear_flags();
        int ternary = 0;
        switch (operation) {
            case Operation::add: ternary = mpfr_add(result_, a_, b_, MPFR_RNDN); break;
            case Operation::subtract: ternary = mpfr_sub(result_, a_, b_, MPFR_RNDN); break;
            case Operation::multiply: ternary = mpfr_mul(result_, a_, b_, MPFR_RNDN); break;
            case Operation::divide: ternary = mpfr_div(result_, a_, b_, MPFR_RNDN); break;
        }
        mpfr_subnormalize(result_, ternary, MPFR_RNDN);
        Outcome outcome{};
        outcome.status.invalid = mpfr_nanflag_p() != 0;
        outcome.status.divideByZero = mpfr_divby0_p() != 0;
        outcome.status.overflow = mpfr_overflow_p() != 0;
        outcome.value = outcome.status.invalid ? defaultNaN : extendedOf(result_);
        return outcome;
    }

    // The value as a single and as a double, rounded once by MPFR.
    std::uint32_t singleBits(Extended x) {
        mpfrFromExtended(a_, x);
        return bitsOf(mpfr_get_flt(a_, MPFR_RNDN));
    }
    std::uint64_t doubleBits(Extended x) {
        mpfrFromExtended(a_, x);
        return bitsOf(mpfr_get_d(a_, MPFR_RNDN));
    }

private:
    // An MPFR number of at most 64 significant bits inside the extended range, as the
    // extended encoding: zeros and infinities by sign, denormals with the exponent field 0.
    static Extended extendedOf(mpfr_srcptr x) {
        const std::uint16_t signField = mpfr_signbit(x) ? sign : 0;
        if (mpfr_zero_p(x)) return {0, signField};
        if (mpfr_inf_p(x))
            return {extendedIntegerBit, static_cast<std::uint16_t>(signField | 0x7FFF)};
        const long exponent = mpfr_get_exp(x) - 1 + extendedBias;  // of the leading bit
        if (exponent >= 1) return extendedFromMpfr(x);
        // Scale a denormal up into the normal range and shift its significand back down.
        mpfr_t scaled;
        mpfr_init2(scaled, 64);
        mpfr_mul_2ui(scaled, x, 16384, MPFR_RNDN);
        const Extended normal = extendedFromMpfr(scaled);
        mpfr_clear(scaled);
        return {normal.significand >> (1 - exponent), signField};
    }

    mpfr_exp_t savedMinimum_, savedMaximum_;
    mpfr_t a_, b_, result_;
};

Extended fromParts(bool negative, int biased, std::uint64_t significand) {
    return {significand, static_cast<std::uint16_t>((negative ? sign : 0) | biased)};
}

// Finite operands from every range the program meets: singles (subnormal ones too) and
// doubles widened, integers, powers of ten to 10^±346 and their products, values next to
// the single and double overflow bounds, and 80-bit values down to the denormals and up to
// the largest exponent.
class OperandSource {
public:
    explicit OperandSource(std::uint64_t seed) : random_(seed) {
        mpfr_t power;
        mpfr_init2(power, 64);
        for (int k = -346; k <= 346; ++k) {
            mpfr_set_ui(power, 10, MPFR_RNDN);
            if (k >= 0)
                mpfr_pow_ui(power, power, static_cast<unsigned long>(k), MPFR_RNDN);
            else
                mpfr_pow_si(power, power, k, MPFR_RNDN);
            powersOfTen_.push_back(extendedFromMpfr(power));
        }
        mpfr_clear(power);
    }

    Extended next() {
        const bool negative = (random_() & 1) != 0;
        const std::uint64_t bits = random_();
        switch (random_() % 12) {
            case 0:
                return extendedFromSingle(
                    singleFromBits(static_cast<std::uint32_t>(bits) & 0x7F7FFFFF) *
                    (negative ? -1.0f : 1.0f));
            case 1:
                return extendedFromSingle(
                    singleFromBits(static_cast<std::uint32_t>(bits) & 0x807FFFFF));
            case 2: return extendedFromDouble(std::bit_cast<double>(bits & 0xFFEFFFFFFFFFFFFF));
            case 3: return extendedFromDouble(std::bit_cast<double>(bits & 0x800FFFFFFFFFFFFF));
            case 4: return extendedFromInteger(static_cast<std::int64_t>(bits) >> (random_() % 64));
            case 5: return powerOfTen(negative);
            case 6: {
                FpuStatus ignored;
                return softwareFpu.multiply(powerOfTen(negative), next(), ignored);
            }
            case 7:  // around the largest single, 2^128 (1 - 2^-24), and the rounding bound
                return fromParts(negative, extendedBias + 127,
                                 0xFFFFFF0000000000 + (bits % 0x20000000000) - 0x10000000000);
            case 8:  // around the largest double and its rounding bound
                return fromParts(negative, extendedBias + 1023,
                                 0xFFFFFFFFFFFFF800 + (bits % 0x1000) - 0x800);
            case 9:  // extended denormals and pseudo-denormals
                return fromParts(negative, 0, bits >> (random_() % 64));
            case 10:  // the edges of the extended range
                return fromParts(negative,
                                 random_() % 2 ? 1 + random_() % 70 : 0x7FFE - random_() % 70,
                                 bits | extendedIntegerBit);
            default:
                return fromParts(negative, 1 + static_cast<int>(random_() % 0x7FFE),
                                 bits | extendedIntegerBit);
        }
    }

    std::mt19937_64& random() { return random_; }

private:
    Extended powerOfTen(bool negative) {
        const Extended power = powersOfTen_[random_() % powersOfTen_.size()];
        return negative ? negated(power) : power;
    }

    std::mt19937_64 random_;
    std::vector<Extended> powersOfTen_;
};

// A second operand near the first, so sums cancel and quotients lie near 1.
Extended neighbourOf(Extended x, std::mt19937_64& random) {
    const int shift = static_cast<int>(random() % 4);
    const auto exponent = static_cast<std::uint16_t>(biasedExponent(x) + shift);
    if (exponent == 0 || exponent >= 0x7FFF) return x;
    const auto delta = random() >> (random() % 64);
    return fromParts(random() % 2 != 0, exponent, (x.significand + delta) | extendedIntegerBit);
}

// Pairs whose exact result lies exactly halfway between two extended values, or one unit of
// the last place beside it: sums with half an ulp added, products of odd numbers whose
// product is 65 bits long.
std::pair<Extended, Extended> tieOrNeighbour(std::mt19937_64& random, Operation& operation) {
    const auto around = static_cast<int>(random() % 3) - 1;
    const auto exponent = static_cast<int>(extendedBias - 200 + random() % 400);
    if (random() % 2 == 0) {
        operation = Operation::add;
        const Extended a = fromParts(false, exponent, random() | extendedIntegerBit);
        // Half an ulp of a is 2^(exponent - 64); the neighbours are one of its ulps away.
        const bool negative = random() % 2 != 0;
        if (around < 0) return {a, fromParts(negative, exponent - 65, ~std::uint64_t{0})};
        return {a, fromParts(negative, exponent - 64,
                             extendedIntegerBit | static_cast<std::uint64_t>(around))};
    }
    operation = Operation::multiply;
    const int bitsOfFirst = 2 + static_cast<int>(random() % 62);
    std::uint64_t first, second;
    do {
        first = (random() >> (64 - bitsOfFirst)) | (std::uint64_t{1} << (bitsOfFirst - 1)) | 1;
        second = (random() >> bitsOfFirst) | (std::uint64_t{1} << (64 - bitsOfFirst)) | 1;
    } while (std::bit_width(
                 static_cast<std::uint64_t>((static_cast<UInt128>(first) * second) >> 1)) != 64);
    second = static_cast<std::uint64_t>(static_cast<std::int64_t>(second) + around);
    const Extended b = extendedFromUnsigned(second);
    return {extendedFromUnsigned(first), random() % 2 != 0 ? negated(b) : b};
}

void expectSame(const char* who, Operation operation, Extended a, Extended b,
                const Outcome& expected, const Outcome& actual, int& failures) {
    if (expected.value == actual.value && expected.status == actual.status) return;
    if (++failures > 20) return;
    ADD_FAILURE() << who << " " << nameOf(operation) << " " << describe(a) << ", " << describe(b)
                  << ": expected " << describe(expected.value) << describe(expected.status)
                  << ", got " << describe(actual.value) << describe(actual.status);
}

// Every backend's result of one operation beside the exact oracle's, the differences counted.
struct OracleComparison {
    ExtendedOracle oracle;
    std::vector<const FpuBackend*> backends = fpuBackends();
    int failures = 0;

    void check(Operation operation, Extended a, Extended b) {
        const Outcome expected = oracle.run(operation, a, b);
        for (const FpuBackend* fpu : backends)
            expectSame(fpu->name, operation, a, b, expected, run(*fpu, operation, a, b), failures);
    }
};

TEST(FpuArithmetic, EveryBackendRoundsAsTheExactOracle) {
    OracleComparison comparison;
    OperandSource source(20261222);
    const int count = 6000 * iterationScale;
    for (int i = 0; i < count; ++i) {
        const Extended a = source.next();
        const Extended b = i % 3 == 0 ? neighbourOf(a, source.random()) : source.next();
        for (const Operation operation : operations) comparison.check(operation, a, b);
        Operation tieOperation;
        const auto [x, y] = tieOrNeighbour(source.random(), tieOperation);
        comparison.check(tieOperation, x, y);
    }
    EXPECT_EQ(comparison.failures, 0);
}

// Quotients of significands that lie within 2^-31 of a halfway point, just below it or just
// above, and the extreme significands, in the normal range and where results are denormal.
// A divisor m 2^j with m odd and above 2^31 makes the fractions of a 2^k / b multiples of 1/m,
// and a chosen modulo m puts the fraction at (m - 1) / 2m or (m + 1) / 2m.
TEST(FpuArithmetic, QuotientsBesideAHalfwayPointRoundAsTheExactOracle) {
    OracleComparison comparison;
    std::mt19937_64 random(2);
    const auto check = [&](std::uint64_t dividend, std::uint64_t divisor) {
        const bool nearEdge = random() % 4 == 0;
        const int exponent = nearEdge ? 1 + static_cast<int>(random() % 70)
                                      : extendedBias - 100 + static_cast<int>(random() % 200);
        const int divisorExponent = nearEdge
                                        ? extendedBias + static_cast<int>(random() % 70)
                                        : extendedBias - 100 + static_cast<int>(random() % 200);
        const Extended a = fromParts(random() % 2 != 0, exponent, dividend);
        const Extended b = fromParts(random() % 2 != 0, divisorExponent, divisor);
        comparison.check(Operation::divide, a, b);
    };
    const int count = 2000 * iterationScale;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t odd = (random() >> (24 + random() % 9)) | (std::uint64_t{1} << 31) | 1;
        const int placed = 64 - std::bit_width(odd);
        const std::uint64_t divisor = odd << placed;
        std::uint64_t dividend = random() | extendedIntegerBit;
        // The quotient of the significands is dividend 2^(63+s) / divisor, s one when the
        // dividend is the smaller: its fraction is dividend 2^power mod odd, over odd.
        const int power = 63 + (dividend < divisor ? 1 : 0) - placed;
        UInt128 inverse = 1;  // of 2^power modulo odd
        for (int k = 0; k < power; ++k) inverse = inverse * ((odd + 1) / 2) % odd;
        const std::uint64_t wanted = i % 2 == 0 ? (odd + 1) / 2 : (odd - 1) / 2;
        const auto residue = static_cast<std::uint64_t>(inverse * wanted % odd);
        dividend = dividend - dividend % odd + residue;
        if (dividend < extendedIntegerBit) dividend += odd;
        if ((dividend < divisor) != (power == 64 - placed)) continue;  // s changed: no longer near
        check(dividend, divisor);
    }
    constexpr std::uint64_t allOnes = ~std::uint64_t{0};
    const std::uint64_t extremes[] = {
        extendedIntegerBit, extendedIntegerBit | 1, allOnes,
        allOnes - 1,        0xC000000000000000,     0xAAAAAAAAAAAAAAAB,
        0xFFFFFFFF00000000, 0x80000000FFFFFFFF};
    for (const std::uint64_t dividend : extremes)
        for (const std::uint64_t divisor : extremes) check(dividend, divisor);
    EXPECT_EQ(comparison.failures, 0);
}

// The edges of the software model's short paths, each beside its neighbours: sums of
// operands 60 to 67 places apart (exact alignment up to 61, sticky bits up to 65, the larger
// value beyond), at one exponent with the second significand the larger (the difference
// turned round) or one unit away (cancellation beyond a word), zeros on the short path and
// denormals beside them; quotients by the divisors whose reciprocal is exactly a power of two
// or just below one, whose estimate can pass 2^64 before it is lowered.
TEST(FpuArithmetic, ShortPathEdgesRoundAsTheExactOracle) {
    OracleComparison comparison;
    constexpr std::uint64_t allOnes = ~std::uint64_t{0};
    const std::uint64_t significands[] = {extendedIntegerBit, extendedIntegerBit | 1,
                                          0xC000000000000001, allOnes - 1, allOnes};
    for (const std::uint64_t first : significands) {
        for (const std::uint64_t second : significands) {
            for (int distance = 60; distance <= 67; ++distance) {
                const Extended a = fromParts(false, extendedBias + distance, first);
                for (const bool negative : {false, true}) {
                    const Extended b = fromParts(negative, extendedBias, second);
                    comparison.check(Operation::add, a, b);
                    comparison.check(Operation::subtract, b, a);
                }
            }
            // One exponent: a difference either way round, and one unit apart.
            const Extended a = fromParts(false, extendedBias, first);
            comparison.check(Operation::subtract, a, fromParts(false, extendedBias, second));
            comparison.check(Operation::add, a, fromParts(true, extendedBias, second ^ 1));
            comparison.check(Operation::divide, fromParts(false, extendedBias, first),
                             fromParts(true, extendedBias, second));
        }
    }
    // clang-format off
    const Extended one{extendedIntegerBit, extendedBias};
    const Extended zeros[] = {{0, 0}, {0, sign}};
    const Extended others[] = {one, negated(one), {1, 0}, {0x7FFFFFFFFFFFFFFF, sign}, {extendedIntegerBit, 1}};
    // Divisors with the top 53 bits of 2^63 (reciprocal 1) and just over it; dividends beside them.
    const std::uint64_t divisors[] = {extendedIntegerBit, extendedIntegerBit + 0x7FF, extendedIntegerBit + 0x800, allOnes};
    const std::uint64_t dividends[] = {extendedIntegerBit, extendedIntegerBit + 0x7FE, 0xFFFFFFFFFFFFF800, allOnes - 1, allOnes};
    // clang-format on
    for (const Extended zero : zeros) {
        for (const Extended other : zeros) {
            comparison.check(Operation::add, zero, other);
            comparison.check(Operation::subtract, zero, other);
        }
        for (const Extended other : others) {
            comparison.check(Operation::add, zero, other);
            comparison.check(Operation::add, other, zero);
            comparison.check(Operation::subtract, zero, other);
            comparison.check(Operation::subtract, other, zero);
            comparison.check(Operation::subtract, other, other);
        }
    }
    // Sums at the ends of the range the short path keeps, beside their neighbours: near the
    // top, a result that carries or rounds into the next exponent, on to the overflow; near the
    // bottom, differences that cancel into the denormals.
    for (const int exponent :
         {0x7EFE, 0x7EFF, 0x7F00, 0x7F01, 0x7FFC, 0x7FFD, 0x7FFE, 1, 2, 3, 62, 63}) {
        for (const std::uint64_t first : {extendedIntegerBit, allOnes - 1, allOnes}) {
            const Extended a = fromParts(false, exponent, first);
            for (const std::uint64_t second :
                 {extendedIntegerBit, extendedIntegerBit | 1, allOnes}) {
                for (const int apart : {0, 1, 63}) {
                    if (exponent - apart < 1) continue;
                    const Extended b = fromParts(false, exponent - apart, second);
                    comparison.check(Operation::add, a, b);
                    comparison.check(Operation::subtract, a, b);
                    comparison.check(Operation::subtract, b, a);
                }
            }
        }
    }
    for (const std::uint64_t divisor : divisors)
        for (const std::uint64_t dividend : dividends)
            comparison.check(Operation::divide, fromParts(false, extendedBias, dividend),
                             fromParts(false, extendedBias, divisor));
    EXPECT_EQ(comparison.failures, 0);
}

// Any 80-bit patterns, NaNs and unsupported encodings included: the software model gives the
// coprocessor's bits and conditions.
TEST(FpuArithmetic, SoftwareMatchesTheCoprocessorOnEveryEncoding) {
    const FpuBackend* hardware = hardwareFpu();
    if (hardware == nullptr) GTEST_SKIP() << noCoprocessorHere << ": nothing to compare with";
    std::mt19937_64 random(87);
    OperandSource source(80);
    // clang-format off
    const auto pattern = [&]() -> Extended {
        const std::uint64_t bits = random();
        switch (bits % 8) {
            case 0: return source.next();
            case 1: return {random() >> (bits >> 58), static_cast<std::uint16_t>(bits >> 8 & 0x8000)};
            case 2: return {random(), static_cast<std::uint16_t>((bits >> 8 & 0x8000) | 0x7FFF)};
            case 3: return {(random() >> (bits >> 58)) | (bits & 0x40 ? extendedIntegerBit : 0), static_cast<std::uint16_t>(0x7FFF | (bits >> 8 & 0x8000))};
            default: return {random(), static_cast<std::uint16_t>(bits >> 16)};
        }
    };
    // clang-format on
    int failures = 0;
    const int count = 50000 * iterationScale;
    for (int i = 0; i < count; ++i) {
        const Extended a = pattern();
        const Extended b = i % 4 == 0 ? neighbourOf(a, random) : pattern();
        for (const Operation operation : operations)
            expectSame("software", operation, a, b, run(*hardware, operation, a, b),
                       run(softwareFpu, operation, a, b), failures);
        const Narrowed expected = narrow(*hardware, a), actual = narrow(softwareFpu, a);
        if (!(expected == actual) && ++failures <= 20)
            ADD_FAILURE() << "narrowing " << describe(a) << ": expected " << expected << ", got "
                          << actual;
    }
    EXPECT_EQ(failures, 0);
}

TEST(FpuNarrowing, EveryBackendRoundsAsTheExactOracle) {
    ExtendedOracle oracle;
    OperandSource source(1024);
    auto& random = source.random();
    const auto backends = fpuBackends();
    int failures = 0;
    const int count = 10000 * iterationScale;
    for (int i = 0; i < count; ++i) {
        Extended x = source.next();
        if (i % 2 == 0) {
            // Concentrate on the ranges where single and double results become denormal.
            const int around = i % 4 == 0 ? -126 - 24 : -1022 - 53;
            x = fromParts(random() % 2 != 0,
                          extendedBias + around - 2 + static_cast<int>(random() % 30),
                          random() | extendedIntegerBit);
        }
        Narrowed expected{oracle.singleBits(x), oracle.doubleBits(x), {}, {}};
        // Overflow: a finite value that comes out infinite.
        expected.singleStatus.overflow =
            std::isinf(singleFromBits(expected.single)) && !isInfinity(x);
        expected.doubleStatus.overflow =
            std::isinf(std::bit_cast<double>(expected.doubleBits)) && !isInfinity(x);
        for (const FpuBackend* fpu : backends) {
            const Narrowed actual = narrow(*fpu, x);
            if (!(actual == expected) && ++failures <= 20)
                ADD_FAILURE() << fpu->name << " " << describe(x) << ": expected " << expected
                              << ", got " << actual;
        }
    }
    EXPECT_EQ(failures, 0);
}

struct NarrowingCase {
    Extended x;
    std::uint32_t single;
    std::uint64_t doubleBits;
    FpuStatus singleStatus, doubleStatus;
};

class NarrowingEdges : public BackendTest {};

TEST_P(NarrowingEdges, RoundOnceToNearestEven) {
    constexpr FpuStatus none{}, invalid{true, false, false}, overflow{false, false, true};
    constexpr std::uint64_t largestDouble = 0x7FEFFFFFFFFFFFFF, doubleInfinity = 0x7FF0000000000000;
    const auto at = [](int exponent, std::uint64_t significand, bool negative = false) {
        return fromParts(negative, extendedBias + exponent, significand);
    };
    // clang-format off
    const NarrowingCase cases[] = {
        // The single overflow bound: 2^128 (1 - 2^-25) is a tie that rounds up to 2^128.
        {at(127, 0xFFFFFF7FFFFFFFFF), 0x7F7FFFFF, 0x47EFFFFFF0000000, none, none},
        {at(127, 0xFFFFFF8000000000), 0x7F800000, 0x47EFFFFFF0000000, overflow, none},
        {at(128, extendedIntegerBit, true), 0xFF800000, 0xC7F0000000000000, overflow, none},
        // The double overflow bound, 2^1024 (1 - 2^-54).
        {at(1023, 0xFFFFFFFFFFFFFBFF), 0x7F800000, largestDouble, overflow, none},
        {at(1023, 0xFFFFFFFFFFFFFC00, true), 0xFF800000, doubleInfinity | 0x8000000000000000, overflow, overflow},
        {{~std::uint64_t{0}, 0x7FFE}, 0x7F800000, doubleInfinity, overflow, overflow},
        // Single denormals: half the smallest is a tie to 0, a little more gives the smallest;
        // 1.5 and 2.5 of it are ties to 2; the largest denormal rounds up to the smallest normal.
        {at(-150, extendedIntegerBit), 0x00000000, 0x3690000000000000, none, none},
        {at(-150, extendedIntegerBit, true), 0x80000000, 0xB690000000000000, none, none},
        {at(-150, extendedIntegerBit | 1), 0x00000001, 0x3690000000000000, none, none},
        {at(-149, 0xC000000000000000), 0x00000002, 0x36A8000000000000, none, none},
        {at(-148, 0xA000000000000000), 0x00000002, 0x36B4000000000000, none, none},
        {at(-127, 0xFFFFFF8000000000), 0x00800000, 0x380FFFFFF0000000, none, none},
        // Double denormals, the same way.
        {at(-1075, extendedIntegerBit), 0x00000000, 0x0000000000000000, none, none},
        {at(-1075, extendedIntegerBit | 1, true), 0x80000000, 0x8000000000000001, none, none},
        {at(-1074, 0xC000000000000000), 0x00000000, 0x0000000000000002, none, none},
        {at(-1023, 0xFFFFFFFFFFFFFC00), 0x00000000, 0x0010000000000000, none, none},
        // Extended denormals are far below both; zeros keep their signs.
        {{0x8000000000000001, 0}, 0x00000000, 0x0000000000000000, none, none},
        {{0, extendedSignBit}, 0x80000000, 0x8000000000000000, none, none},
        // Infinities stay; NaNs keep sign and leading payload and become quiet; a signalling
        // NaN and an unsupported encoding are invalid.
        {{extendedIntegerBit, 0xFFFF}, 0xFF800000, 0xFFF0000000000000, none, none},
        {{0xDEADBEEFCAFEF00D, 0x7FFF}, 0x7FDEADBE, 0x7FFBD5B7DDF95FDE, none, none},
        {{0x8000000000000001, 0xFFFF}, 0xFFC00000, 0xFFF8000000000000, invalid, invalid},
        {{0x4000000000000000, extendedBias}, 0xFFC00000, 0xFFF8000000000000, invalid, invalid},
        {{0, 0x7FFF}, 0xFFC00000, 0xFFF8000000000000, invalid, invalid},
    };
    // clang-format on
    for (const NarrowingCase& edge : cases) {
        const Narrowed expected{edge.single, edge.doubleBits, edge.singleStatus, edge.doubleStatus};
        EXPECT_EQ(narrow(fpu, edge.x), expected) << describe(edge.x);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, NarrowingEdges, testing::ValuesIn(fpuBackendParameters()),
                         fpuBackendName);

struct SpecialCase {
    Operation operation;
    Extended a, b, result;
    FpuStatus status;
};

class SpecialOperands : public BackendTest {};

constexpr Extended one{extendedIntegerBit, extendedBias};
constexpr Extended two{extendedIntegerBit, extendedBias + 1};
constexpr Extended positiveZero{0, 0};
constexpr Extended negativeZero{0, sign};
constexpr Extended quietNaN{0xC000000000001234, 0x7FFF};
constexpr Extended signallingNaN{0x8000000000005678, 0xFFFF};
constexpr Extended quietedSignalling{0xC000000000005678, 0xFFFF};
constexpr Extended largerQuietNaN{0xE000000000000000, 0xFFFF};
constexpr Extended unnormal{0x4000000000000000, extendedBias};
constexpr Extended pseudoInfinity{0, 0x7FFF};
constexpr Extended pseudoNaN{0x4000000000000001, 0x7FFF};
constexpr Extended smallestDenormal{1, 0};
constexpr Extended pseudoDenormal{0x8000000000000001, 0};  // the value of exponent field 1
constexpr Extended largest{~std::uint64_t{0}, 0x7FFE};
constexpr FpuStatus none{};
constexpr FpuStatus invalid{true, false, false};
constexpr FpuStatus divideByZero{false, true, false};
constexpr FpuStatus overflow{false, false, true};

TEST_P(SpecialOperands, GiveTheCoprocessorsResults) {
    // clang-format off
    const SpecialCase cases[] = {
        // Exact zeros: a sum is +0 unless both are -0; signs multiply.
        {Operation::subtract, one, one, positiveZero, none},
        {Operation::add, negativeZero, negativeZero, negativeZero, none},
        {Operation::add, negativeZero, positiveZero, positiveZero, none},
        {Operation::subtract, negativeZero, positiveZero, negativeZero, none},
        {Operation::multiply, negated(one), positiveZero, negativeZero, none},
        {Operation::divide, negativeZero, negated(two), positiveZero, none},
        {Operation::multiply, smallestDenormal, smallestDenormal, positiveZero, none},
        // Infinities and the invalid forms.
        {Operation::subtract, positiveInfinity, positiveInfinity, defaultNaN, invalid},
        {Operation::add, negativeInfinity, positiveInfinity, defaultNaN, invalid},
        {Operation::add, negativeInfinity, largest, negativeInfinity, none},
        {Operation::multiply, positiveZero, negativeInfinity, defaultNaN, invalid},
        {Operation::divide, positiveZero, negativeZero, defaultNaN, invalid},
        {Operation::divide, positiveInfinity, negativeInfinity, defaultNaN, invalid},
        {Operation::divide, one, negativeInfinity, negativeZero, none},
        {Operation::divide, negativeInfinity, positiveZero, negativeInfinity, none},
        {Operation::divide, negated(one), positiveZero, negativeInfinity, divideByZero},
        {Operation::divide, smallestDenormal, negativeZero, negativeInfinity, divideByZero},
        // Overflow gives infinity.
        {Operation::multiply, largest, two, positiveInfinity, overflow},
        {Operation::add, negated(largest), negated(largest), negativeInfinity, overflow},
        {Operation::divide, largest, {extendedIntegerBit, extendedBias - 1}, positiveInfinity, overflow},
        // NaNs: a signalling one is quietened, a quiet one beats a signalling one, otherwise
        // the larger significand wins and, between equal ones, the positive.
        {Operation::add, one, signallingNaN, quietedSignalling, invalid},
        {Operation::multiply, quietNaN, one, quietNaN, none},
        {Operation::divide, signallingNaN, quietNaN, quietNaN, invalid},
        {Operation::subtract, quietNaN, largerQuietNaN, largerQuietNaN, none},
        {Operation::add, negated(quietNaN), quietNaN, quietNaN, none},
        {Operation::multiply, positiveInfinity, quietNaN, quietNaN, none},
        {Operation::divide, positiveZero, negated(quietNaN), negated(quietNaN), none},
        // Encodings the coprocessor refuses, even beside a quiet NaN.
        {Operation::add, unnormal, one, defaultNaN, invalid},
        {Operation::multiply, one, pseudoInfinity, defaultNaN, invalid},
        {Operation::divide, pseudoNaN, positiveZero, defaultNaN, invalid},
        {Operation::subtract, quietNaN, unnormal, defaultNaN, invalid},
        // Denormal operands count by value; results below the normal range are denormal,
        // rounded once, and come back to the smallest normal when they round up.
        {Operation::add, pseudoDenormal, positiveZero, {0x8000000000000001, 1}, none},
        {Operation::add, smallestDenormal, {0x7FFFFFFFFFFFFFFF, 0}, {extendedIntegerBit, 1}, none},
        {Operation::multiply, {~std::uint64_t{0}, 1}, {extendedIntegerBit, extendedBias - 1}, {extendedIntegerBit, 1}, none},
        {Operation::multiply, {extendedIntegerBit, 1}, {0xC000000000000000, extendedBias - 2}, {0x3000000000000000, 0}, none},
        {Operation::divide, {0xC000000000000000, 1}, {extendedIntegerBit, extendedBias + 63}, {2, 0}, none},
        {Operation::divide, {0xA000000000000000, 1}, {extendedIntegerBit, extendedBias + 63}, {1, 0}, none},
        {Operation::divide, {extendedIntegerBit, 1}, {extendedIntegerBit, extendedBias + 64}, positiveZero, none},
        // Ties to even in the working precision.
        {Operation::add, {extendedIntegerBit | 1, extendedBias + 63}, {extendedIntegerBit, extendedBias - 1}, {extendedIntegerBit | 2, extendedBias + 63}, none},
        {Operation::add, {extendedIntegerBit | 2, extendedBias + 63}, {extendedIntegerBit, extendedBias - 1}, {extendedIntegerBit | 2, extendedBias + 63}, none},
        // Far below a power of two: half the last place below it is a tie, more rounds down.
        {Operation::subtract, one, {extendedIntegerBit, extendedBias - 65}, one, none},
        {Operation::subtract, one, {extendedIntegerBit | 1, extendedBias - 65}, {~std::uint64_t{0}, extendedBias - 1}, none},
        {Operation::add, negated(one), {~std::uint64_t{0}, extendedBias - 66}, negated(one), none},
    };
    // clang-format on
    for (const SpecialCase& special : cases) {
        const Outcome outcome = run(fpu, special.operation, special.a, special.b);
        EXPECT_EQ(outcome.value, special.result)
            << nameOf(special.operation) << " " << describe(special.a) << ", "
            << describe(special.b);
        EXPECT_EQ(outcome.status, special.status)
            << nameOf(special.operation) << " " << describe(special.a) << ", "
            << describe(special.b) << ":" << describe(outcome.status);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SpecialOperands, testing::ValuesIn(fpuBackendParameters()),
                         fpuBackendName);

}  // namespace
}  // namespace bitrate
