// The software model against the coprocessor, operation by operation, in one run. Each
// iteration works through a batch of varied operands (so nothing folds to a constant) and
// folds every result's bits into an integer; the "per_operation" counter is the time of one.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fpu/extended.h"

namespace bitrate {
namespace {

constexpr int batch = 1024;

// Operands like the program's: widened singles of every size, products of them and of
// powers of ten, all finite and normal.
struct Operands {
    std::vector<Extended> left, right;

    Operands() {
        std::mt19937_64 random(2026);
        const auto next = [&] {
            const auto bits = static_cast<std::uint32_t>(random());
            const std::uint32_t magnitude = 0x00800000 + bits % (0x7F000000 - 0x00800000);
            Extended x = extendedFromSingle(std::bit_cast<Single>(magnitude | (bits & 0x80000000)));
            if (random() % 2 == 0) x.significand |= random() | extendedIntegerBit;
            return x;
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

using Operation = Extended (*)(Extended, Extended, FpuStatus&);

void runBatches(benchmark::State& state, Operation operation) {
    const Operands& values = operands();
    std::uint64_t folded = 0;
    FpuStatus status;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            const Extended result = operation(values.left[i], values.right[i], status);
            folded += result.significand ^ result.signExponent;
        }
        benchmark::DoNotOptimize(folded);
    }
    state.counters["per_operation"] = benchmark::Counter(
        batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const FpuBackend* backendNamed(bool software) {
    return software ? &softwareFpu : hardwareFpu();
}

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

}  // namespace
}  // namespace bitrate
