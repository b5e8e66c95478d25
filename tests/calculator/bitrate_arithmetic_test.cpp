// The eight steps against an exact oracle (MPFR: each operation rounded once to 64 bits,
// each store once to single), the worked examples, and the errors with their steps.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "calculator/bitrate_arithmetic.h"
#include "console/number_text.h"
#include "base/errors.h"
#include "support/exact_extended.h"
#include "support/float_bits.h"

namespace bitrate {
namespace {

// What the steps must give: the variables, or the error and step of the first fault.
struct Outcome {
    // Filled on a fault too, with what the steps before it stored, so a comparison also covers how
    // far the steps came.
    BitrateVariables variables;
    Single result = 0;
    std::optional<RunTimeError> error;
};

Outcome expectedOutcome(BitrateVariables v) {
    Outcome outcome;
    mpfr_t a, b, c;
    // 64 bits is the significand of the x87 extended format, so each MPFR operation rounds as one
    // of the steps does. The null pointer ends the variadic list and must have pointer type.
    mpfr_inits2(64, a, b, c, static_cast<mpfr_ptr>(nullptr));
    // Rounds to single once. An infinite result records the overflow with its step, leaves the
    // variable as it was and returns false, which ends the chain of steps below.
    const auto store = [&](mpfr_srcptr value, Single& variable, Step step) {
        const Single rounded = mpfr_get_flt(value, MPFR_RNDN);
        if (std::isinf(rounded)) {
            outcome.error = RunTimeError{errorMessage(ErrorNumber::overflow), offsetOfStep(step)};
            return false;
        }
        variable = rounded;
        return true;
    };
    // The product is exact: a Single has 24 significant bits and 3600 needs 12, well within 64.
    // Only the addition rounds, so this is one rounding and not two. The result is a pointer to
    // the shared c, which the next call overwrites, so it must be stored first.
    const auto productPlus = [&](Single x, Single constant, Single y) {
        mpfr_set_flt(a, x, MPFR_RNDN);
        mpfr_mul_ui(a, a, static_cast<unsigned long>(constant), MPFR_RNDN);
        mpfr_set_flt(b, y, MPFR_RNDN);
        mpfr_add(c, a, b, MPFR_RNDN);
        return c;
    };
    const auto binary = [&](auto operation, Single x, Single y) {
        mpfr_set_flt(a, x, MPFR_RNDN);
        mpfr_set_flt(b, y, MPFR_RNDN);
        operation(c, a, b, MPFR_RNDN);
        return c;
    };
    // The order matters: each step reads what earlier ones stored, already rounded to single, and
    // && stops at the first overflow. For 1:30:00 with 128 and 700, the total goes 3600, 5400,
    // 5400, then audio is 691200, file 5734400 and the room 5043200.
    const bool completed =
        store(productPlus(v.hours, 3600, v.totalSeconds), v.totalSeconds, Step::addHours) &&
        store(productPlus(v.minutes, 60, v.totalSeconds), v.totalSeconds, Step::addMinutes) &&
        store(binary(mpfr_add, v.totalSeconds, v.seconds), v.totalSeconds, Step::addSeconds) &&
        store(binary(mpfr_mul, v.totalSeconds, v.audioKbps), v.audioKilobits, Step::audioSize) &&
        store(productPlus(v.fileMegabytes, 8192, 0), v.fileKilobits, Step::fileSize) &&
        store(binary(mpfr_sub, v.fileKilobits, v.audioKilobits), v.videoKbps, Step::videoRoom);
    if (completed) {
        // Decided before dividing, because MPFR would give NaN for 0 / 0, which the infinity check
        // in store lets through, and infinity for x / 0, which it would report as an overflow.
        if (v.totalSeconds == 0) {
            const ErrorNumber error =
                v.videoKbps == 0 ? ErrorNumber::overflow : ErrorNumber::divisionByZero;
            outcome.error = RunTimeError{errorMessage(error), offsetOfStep(Step::videoRate)};
        } else if (store(binary(mpfr_div, v.videoKbps, v.totalSeconds), v.videoKbps,
                         Step::videoRate)) {
            // The floor is taken of the quotient as stored in single: 5043200 / 5400 is stored as
            // 933.9259033203125 and gives 933.
            outcome.result = std::floor(v.videoKbps);
        }
    }
    mpfr_clears(a, b, c, static_cast<mpfr_ptr>(nullptr));
    outcome.variables = v;
    return outcome;
}

Outcome actualOutcome(const FpuBackend& fpu, BitrateVariables v) {
    Outcome outcome;
    try {
        // The steps update v in place, so after a throw v still holds what was stored before the
        // fault, and the result stays 0.
        outcome.result = computeVideoBitrate(fpu, v);
    } catch (const RunTimeError& error) {
        outcome.error = error;
    }
    outcome.variables = v;
    return outcome;
}

void expectSameOutcome(const Outcome& actual, const Outcome& expected, const char* what) {
    const BitrateVariables &x = actual.variables, &y = expected.variables;
    // Bits are compared and not values, since == takes -0 and 0 as equal.
    EXPECT_EQ(bitsOf(x.totalSeconds), bitsOf(y.totalSeconds)) << what;
    EXPECT_EQ(bitsOf(x.audioKilobits), bitsOf(y.audioKilobits)) << what;
    EXPECT_EQ(bitsOf(x.fileKilobits), bitsOf(y.fileKilobits)) << what;
    EXPECT_EQ(bitsOf(x.videoKbps), bitsOf(y.videoKbps)) << what;
    EXPECT_EQ(bitsOf(actual.result), bitsOf(expected.result)) << what;
    // Leaves this function only, so that the error of an outcome without one is not read below.
    // The calling test goes on.
    ASSERT_EQ(actual.error.has_value(), expected.error.has_value()) << what;
    if (actual.error) {
        EXPECT_EQ(actual.error->id, expected.error->id) << what;
        EXPECT_EQ(actual.error->offset, expected.error->offset) << what;
    }
}

// Each test of this fixture runs once per backend and reaches the backend under test as fpu.
class BitrateArithmetic : public BackendTest {};

struct WorkedExample {
    // Hours, minutes, seconds, audio rate and file size, in that order; the variables the steps
    // compute are left out of the braces.
    BitrateVariables answers;
    Single totalSeconds, audioKilobits, fileKilobits, videoKbps, result;
    const char* printed;
};

TEST_P(BitrateArithmetic, WorkedExamples) {
    // clang-format off
    const WorkedExample examples[] = {
        {{1, 30, 0, 128, 700}, 5400, 691200, 5734400, 933.9259033203125f, 933,
         "DIVX video bitrate should be: 933kbps"},
        {{2, 0, 0, 192, 1400}, 7200, 1382400, 11468800, 1400.888916015625f, 1400,
         "DIVX video bitrate should be: 1400kbps"},
        {{0, 45, 30, 96, 350}, 2730, 262080, 2867200, 954.25640869140625f, 954,
         "DIVX video bitrate should be: 954kbps"},
        {{1.5f, 0, 0, 112, 650}, 5400, 604800, 5324800, 874.0740966796875f, 874,
         "DIVX video bitrate should be: 874kbps"},
        {{1, 0, 0, 20000, 100}, 3600, 72000000, 819200, -19772.4453125f, -19773,
         "DIVX video bitrate should be:-19773kbps"},
        {{0, 0, 1, 0, 2000}, 1, 0, 16384000, 16384000, 16384000,
         "DIVX video bitrate should be: 1.6384E+07kbps"},
        {{1, 30, 0, 0, 0}, 5400, 0, 0, 0, 0, "DIVX video bitrate should be: 0kbps"},
        // One rounding in step 2: 830315580 rounded once; rounding the product first
        // would give 830315520.
        {{18, 13837513, 0, 0, 0}, 830315584, 0, 0, 0, 0, "DIVX video bitrate should be: 0kbps"},
    };
    // clang-format on
    TextStore store;
    for (const WorkedExample& e : examples) {
        const Outcome actual = actualOutcome(fpu, e.answers);
        // The oracle and the table are both checked: a mistake that the steps and the oracle had
        // in common would still differ from the table's numbers.
        expectSameOutcome(actual, expectedOutcome(e.answers), e.printed);
        EXPECT_FALSE(actual.error) << e.printed;
        const BitrateVariables& v = actual.variables;
        EXPECT_EQ(v.totalSeconds, e.totalSeconds) << e.printed;
        EXPECT_EQ(v.audioKilobits, e.audioKilobits) << e.printed;
        EXPECT_EQ(v.fileKilobits, e.fileKilobits) << e.printed;
        EXPECT_EQ(v.videoKbps, e.videoKbps) << e.printed;
        EXPECT_EQ(actual.result, e.result) << e.printed;
        // The number brings its own leading blank, or a minus in its place, so the label ends at
        // the colon: " 933" but "-19773".
        const StringValue& line =
            joinText(store,
                     joinText(store, constantText("DIVX video bitrate should be:"),
                              singleToText(store, fpu, actual.result)),
                     constantText("kbps"));
        EXPECT_EQ(line.view(), e.printed);
        // Only after the comparison, as the view reads the text that is released here.
        releaseIfTemporary(store, line);
    }
}

struct FaultCase {
    BitrateVariables answers;
    std::optional<ErrorNumber> error;  // none: the steps complete
    // Not read for a case without an error.
    Step step;
};

TEST_P(BitrateArithmetic, FaultsRaiseTheirErrorAtTheirStepAndStopThere) {
    // Just below the largest Single, about 3.4E+38, so it can be stored but adding it to itself
    // overflows. Likewise 4e34 megabytes are 3.28E+38 kilobits and still fit, and only subtracting
    // the audio size of -3E+38 overflows.
    constexpr Single large = 3e38f;
    using enum ErrorNumber;
    // clang-format off
    const FaultCase cases[] = {
        {{0, 0, 0, 0, 0}, overflow, Step::videoRate},          // 0 / 0 is invalid, not a division by zero
        {{0, 0, 0, 128, 700}, divisionByZero, Step::videoRate},
        {{-1, 60, 0, 128, 700}, divisionByZero, Step::videoRate},  // a running time adding up to zero
        {{0, 0, 0, 0, 1e35f}, overflow, Step::fileSize},
        {{1e35f, 0, 0, 0, 0}, overflow, Step::addHours},
        {{0, 1e37f, 0, 0, 0}, overflow, Step::addMinutes},
        {{0, 0, large, 0, 0}, {}, Step::calledService},       // near the top, no fault
        {{large / 3600, 0, large, 0, 0}, overflow, Step::addSeconds},
        {{1, 0, 0, 1e35f, 0}, overflow, Step::audioSize},
        {{0, 0, 1, -large, 4e34f}, overflow, Step::videoRoom},
        {{0, 0, 1e-30f, 0, 1e34f}, overflow, Step::videoRate},
    };
    // clang-format on
    for (const FaultCase& c : cases) {
        const Outcome actual = actualOutcome(fpu, c.answers);
        expectSameOutcome(actual, expectedOutcome(c.answers), "fault case");
        if (!c.error) {
            EXPECT_FALSE(actual.error);
            continue;
        }
        ASSERT_TRUE(actual.error);
        // Checked against the table as well as the oracle, which pins the error and step even if
        // both computations chose the same wrong one.
        EXPECT_EQ(actual.error->id, errorMessage(*c.error));
        EXPECT_EQ(actual.error->offset, offsetOfStep(c.step));
    }
    // Steps after the failing one do not run.
    BitrateVariables v{0, 0, 1, 5, 1e35f};
    EXPECT_THROW(computeVideoBitrate(fpu, v), RunTimeError);
    // The audio size 5 x 1 was stored before the file size, 1e35 x 8192 or about 8.2E+38,
    // overflowed. The two variables after it keep their initial 0.
    EXPECT_EQ(v.audioKilobits, 5);
    EXPECT_EQ(v.fileKilobits, 0);
    EXPECT_EQ(v.videoKbps, 0);
}

// The file size gains 2^13 and the running time takes away 2^100: 2^-40 megabytes become 2^-27
// kilobits and then 2^-127 kbps, below the smallest normal Single, 2^-126. Such a result must be
// stored without an error.
TEST_P(BitrateArithmetic, TinyQuotientsAreStoredQuietlyAndFloorToZeroOrMinusOne) {
    const struct {
        Single fileMegabytes;
        Single videoKbps;  // with 2^100 seconds
        Single result;
    } cases[] = {
        {std::ldexp(1.0f, -40), std::ldexp(1.0f, -127), 0},  // subnormal
        {-std::ldexp(1.0f, -40), -std::ldexp(1.0f, -127), -1},
        {std::ldexp(1.0f, -63), 0, 0},                       // 2^-150 ties to even: 0
        {std::ldexp(3.0f, -64), std::ldexp(1.0f, -149), 0},  // 1.5 x 2^-150 rounds up
    };
    for (const auto& c : cases) {
        BitrateVariables v{0, 0, std::ldexp(1.0f, 100), 0, c.fileMegabytes};
        const Outcome actual = actualOutcome(fpu, v);
        expectSameOutcome(actual, expectedOutcome(v), "tiny");
        // The sign bit is masked out here; expectSameOutcome has already compared it with the
        // oracle's.
        EXPECT_EQ(bitsOf(actual.variables.videoKbps) & 0x7FFFFFFF,
                  bitsOf(c.videoKbps) & 0x7FFFFFFF);
        EXPECT_EQ(actual.result, c.result);
    }
}

TEST_P(BitrateArithmetic, RandomAnswersFollowTheFloatingPointRule) {
    // Answers of every size and sign, and fractions: each stored value and each fault must
    // be what one rounding to 64 bits per operation and one to single per store give.
    std::mt19937 random(933);
    const auto answer = [&random] {
        // From -84 to 36. With a whole number below 2^24, which a Single holds exactly, answers
        // stay below 2^60. Total seconds times audio rate can still pass 2^128, so overflows occur
        // among the ordinary results.
        const int exponent = static_cast<int>(random() % 121) - 60 - 24;
        const Single value = std::ldexp(static_cast<Single>(random() >> 8), exponent);
        return random() % 4 == 0 ? -value : value;
    };
    for (int i = 0; i < 100000; ++i) {
        const BitrateVariables v{answer(), answer(), answer(), answer(), answer()};
        expectSameOutcome(actualOutcome(fpu, v), expectedOutcome(v), "random");
        // One mismatch is enough; without this a single wrong step could fill the log with up to
        // 100000 reports.
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, BitrateArithmetic, testing::ValuesIn(fpuBackendParameters()),
                         fpuBackendName);

// The cases cover what a truncation or a detour through an integer type gets wrong: negative
// fractions (-0.5 gives -1), the smallest subnormals, halves just below 2^23, where a Single last
// has fractions, and values beyond the integer types.
TEST(RoundDown, IsTheExactFloor) {
    const struct {
        Single x, floor;
    } cases[] = {
        {-19772.4453125f, -19773},
        {933.9259033203125f, 933},
        {5, 5},
        {-5, -5},
        {0.5f, 0},
        {-0.5f, -1},
        {std::ldexp(1.0f, -149), 0},
        {-std::ldexp(1.0f, -149), -1},
        {16777215, 16777215},
        {8388607.5f, 8388607},
        {-8388607.5f, -8388608},
        {3e38f, 3e38f},
        {-3e38f, -3e38f},
    };
    for (const auto& c : cases) EXPECT_EQ(roundDown(c.x), c.floor) << c.x;
}

}  // namespace
}  // namespace bitrate
