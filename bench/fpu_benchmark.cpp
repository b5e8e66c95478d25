// The software model against the coprocessor, operation by operation, in one run. Each
// iteration works through a batch of varied operands (so nothing folds to a constant) and
// folds every result's bits into an integer; the "per_operation" counter is the time of one.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "calculator/bitrate_arithmetic.h"
#include "fpu/extended.h"

namespace bitrate {
namespace {

constexpr int batch = 1024;

// Operands like the program's: magnitudes from 2^-20 to 2^40 (running times, rates, sizes
// and their quotients), either sign, half of them widened singles and half with all 64
// significand bits in use, as products and quotients leave them.
struct Operands {
    std::vector<Extended> left, right;

    Operands() {
        std::mt19937_64 random(2026);
        const auto next = [&] {
            const std::uint64_t bits = random();
            const auto exponent = static_cast<std::uint16_t>(extendedBias - 20 + bits % 61);
            const std::uint64_t significand =
                bits & 0x100 ? random() | extendedIntegerBit
                             : (random() | extendedIntegerBit) & 0xFFFFFF0000000000;
            return Extended{significand,
                            static_cast<std::uint16_t>(exponent | (bits & extendedSignBit))};
        };
        for (int i = 0; i < batch; ++i) {
            left.push_back(next());
            right.push_back(next());
        }
    }
};

const Operands& operands() {
    static const Operands shared;
    return shared;
}

// The bits of one batch's results, folded: the same figure for both backends shows that they
// computed the same results.
void reportChecksum(benchmark::State& state, std::uint64_t folded) {
    state.counters["checksum"] = static_cast<double>(folded % 1000000007);
}

using Operation = Extended (*)(Extended, Extended, FpuStatus&);

void runBatches(benchmark::State& state, Operation operation) {
    const Operands& values = operands();
    std::uint64_t folded = 0;
    FpuStatus status;
    for (auto _ : state) {
        folded = 0;
        for (int i = 0; i < batch; ++i) {
            const Extended result = operation(values.left[i], values.right[i], status);
            folded += result.significand ^ result.signExponent;
        }
        benchmark::DoNotOptimize(folded);
    }
    state.counters["per_operation"] = benchmark::Counter(
        batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportChecksum(state, folded);
}

const FpuBackend* backendNamed(bool software) { return software ? &softwareFpu : hardwareFpu(); }

template <Operation FpuBackend::*member>
void benchmarkOperation(benchmark::State& state, bool software) {
    const FpuBackend* fpu = backendNamed(software);
    if (fpu == nullptr) {
        state.SkipWithError("no x87 coprocessor here");
        return;
    }
    runBatches(state, fpu->*member);
}

void multiply(benchmark::State& state, bool software) {
    benchmarkOperation<&FpuBackend::multiply>(state, software);
}
void add(benchmark::State& state, bool software) {
    benchmarkOperation<&FpuBackend::add>(state, software);
}
void divide(benchmark::State& state, bool software) {
    benchmarkOperation<&FpuBackend::divide>(state, software);
}

BENCHMARK_CAPTURE(multiply, hardware, false);
BENCHMARK_CAPTURE(multiply, software, true);
BENCHMARK_CAPTURE(add, hardware, false);
BENCHMARK_CAPTURE(add, software, true);
BENCHMARK_CAPTURE(divide, hardware, false);
BENCHMARK_CAPTURE(divide, software, true);

// The whole computation of the program, eight steps with seven stores, over varied answers:
// running times from a minute to ten hours, audio rates from 32 to 320, sizes to 8 GB.
void videoBitrate(benchmark::State& state, bool software) {
    const FpuBackend* fpu = backendNamed(software);
    if (fpu == nullptr) {
        state.SkipWithError("no x87 coprocessor here");
        return;
    }
    std::mt19937_64 random(933);
    std::vector<BitrateVariables> answers(batch);
    for (BitrateVariables& v : answers) {
        v.hours = static_cast<Single>(random() % 10);
        v.minutes = static_cast<Single>(1 + random() % 59);
        v.seconds = static_cast<Single>(random() % 600) / 10;
        v.audioKbps = static_cast<Single>(32 + random() % 289);
        v.fileMegabytes = static_cast<Single>(random() % 8192) + 0.5f;
    }
    std::uint64_t folded = 0;
    for (auto _ : state) {
        folded = 0;
        for (const BitrateVariables& given : answers) {
            BitrateVariables v = given;
            folded += std::bit_cast<std::uint32_t>(computeVideoBitrate(*fpu, v));
        }
        benchmark::DoNotOptimize(folded);
    }
    state.counters["per_computation"] = benchmark::Counter(
        batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    reportChecksum(state, folded);
}

BENCHMARK_CAPTURE(videoBitrate, hardware, false);
BENCHMARK_CAPTURE(videoBitrate, software, true);

}  // namespace
}  // namespace bitrate
