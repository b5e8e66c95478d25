// The software model against the coprocessor in one run: each operation on one typical pair of
// operands, and on 10,000 varied pairs of each kind the program meets and of random finite
// values; the whole bit-rate computation on one typical answer and on 10,000 varied ones.
// Before any timing every software result is checked equal to the coprocessor's, value and
// conditions. The "per_operation" and "per_computation" counters are the time of one.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "calculator/bitrate_arithmetic.h"
#include "fpu/extended.h"

namespace bitrate {
namespace {

constexpr std::size_t setSize = 10000;

struct OperandSet {
    std::string name;
    std::vector<Extended> left, right;
};

using Operation = Extended (*)(Extended, Extended, FpuStatus&);
using OperationMember = Operation FpuBackend::*;

struct OperationKind {
    const char* name;
    OperationMember member;
    Extended typicalLeft, typicalRight;  // from a film of 1:30:00, 128 kbit/s audio, 700 MB
};

const OperationKind operationKinds[] = {
    {"add", &FpuBackend::add, extendedFromSingle(1800), extendedFromSingle(3600)},
    {"subtract", &FpuBackend::subtract, extendedFromSingle(5734400), extendedFromSingle(691200)},
    {"multiply", &FpuBackend::multiply, extendedFromSingle(5400), extendedFromSingle(128)},
    {"divide", &FpuBackend::divide, extendedFromSingle(5043200), extendedFromSingle(5400)},
};

// The typical pair, repeated so that a batch is as long as a varied one.
OperandSet typicalSet(const OperationKind& kind) {
    return {"typical", std::vector<Extended>(setSize, kind.typicalLeft),
            std::vector<Extended>(setSize, kind.typicalRight)};
}

template <typename Next>
OperandSet pairsOf(const char* name, Next next) {
    OperandSet set{name, {}, {}};
    for (std::size_t i = 0; i < setSize; ++i) {
        set.left.push_back(next());
        set.right.push_back(next());
    }
    return set;
}

Extended signedWith(std::uint64_t bits, Extended x) { return (bits & 1) != 0 ? negated(x) : x; }

// Whole numbers as the answers bring them: 0 to 2^24, spread over their magnitudes.
OperandSet wholeNumbers(std::mt19937_64& random) {
    return pairsOf("whole numbers", [&] {
        const int bits = static_cast<int>(random() % 25);
        return extendedFromSingle(static_cast<Single>(random() & ((std::uint64_t{1} << bits) - 1)));
    });
}

// Magnitudes from 2^-20 to 2^40 (running times, rates, sizes and their quotients), either
// sign, half of them widened singles and half with all 64 significand bits in use, as
// products and quotients leave them.
OperandSet bitrateMagnitudes(std::mt19937_64& random) {
    return pairsOf("bit-rate magnitudes", [&] {
        const std::uint64_t bits = random();
        const auto exponent = static_cast<std::uint16_t>(extendedBias - 20 + bits % 61);
        const std::uint64_t significand =
            bits & 0x100 ? random() | extendedIntegerBit
                         : (random() | extendedIntegerBit) & 0xFFFFFF0000000000;
        return signedWith(bits >> 9, Extended{significand, exponent});
    });
}

// What the steps of the computation give over varied answers: each operation's extended
// result and the single it is stored as.
OperandSet computationResults(std::mt19937_64& random) {
    std::vector<Extended> pool;
    FpuStatus ignored;
    const FpuBackend& fpu = softwareFpu;
    const auto stored = [&](Extended x) {
        pool.push_back(x);
        pool.push_back(extendedFromSingle(fpu.toSingle(x, ignored)));
        return extendedFromSingle(fpu.toSingle(x, ignored));
    };
    while (pool.size() < setSize) {
        const auto single = [](double x) { return extendedFromSingle(static_cast<Single>(x)); };
        Extended seconds = stored(fpu.multiply(single(random() % 10), single(3600), ignored));
        seconds = stored(
            fpu.add(fpu.multiply(single(random() % 60), single(60), ignored), seconds, ignored));
        seconds =
            stored(fpu.add(seconds, single(static_cast<double>(random() % 600) / 10 + 1), ignored));
        const Extended audio = stored(fpu.multiply(seconds, single(32 + random() % 289), ignored));
        const Extended file = stored(fpu.multiply(
            single(static_cast<double>(random() % 8192) + 0.5), single(8192), ignored));
        const Extended room = stored(fpu.subtract(file, audio, ignored));
        stored(fpu.divide(room, seconds, ignored));
    }
    return pairsOf("computation results", [&] { return pool[random() % pool.size()]; });
}

// Any finite value: every exponent, denormals included, either sign.
OperandSet randomFiniteValues(std::mt19937_64& random) {
    return pairsOf("random finite values", [&] {
        const std::uint64_t bits = random();
        const auto exponent = static_cast<std::uint16_t>(bits % 0x7FFF);
        const std::uint64_t significand =
            exponent == 0 ? random() & ~extendedIntegerBit : random() | extendedIntegerBit;
        return signedWith(bits >> 20, Extended{significand, exponent});
    });
}

const std::vector<OperandSet>& variedSets() {
    static const std::vector<OperandSet> sets = [] {
        std::mt19937_64 random(2026);
        std::vector<OperandSet> made;
        made.push_back(wholeNumbers(random));
        made.push_back(bitrateMagnitudes(random));
        made.push_back(computationResults(random));
        made.push_back(randomFiniteValues(random));
        return made;
    }();
    return sets;
}

struct Outcome {
    Extended value;
    FpuStatus status;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcomeOf(Operation operation, Extended a, Extended b) {
    Outcome outcome{};
    outcome.value = operation(a, b, outcome.status);
    return outcome;
}

bool softwareAgrees(OperationMember member, const OperandSet& set) {
    const FpuBackend* hardware = hardwareFpu();
    for (std::size_t i = 0; i < set.left.size(); ++i) {
        if (!(outcomeOf(softwareFpu.*member, set.left[i], set.right[i]) ==
              outcomeOf(hardware->*member, set.left[i], set.right[i])))
            return false;
    }
    return true;
}

void runOperation(benchmark::State& state, const FpuBackend* fpu, OperationMember member,
                  const OperandSet& set) {
    if (!softwareAgrees(member, set)) {
        state.SkipWithError("a software result differs from the coprocessor's");
        return;
    }
    // The operands through plain pointers: the call could change the vectors for all the
    // compiler knows, which would have it fetch their bounds again every time.
    const Operation operation = fpu->*member;
    const Extended *left = set.left.data(), *right = set.right.data();
    const std::size_t count = set.left.size();
    std::uint64_t folded = 0;
    FpuStatus status;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            const Extended result = operation(left[i], right[i], status);
            folded += result.significand ^ result.signExponent;
        }
        benchmark::DoNotOptimize(folded);
    }
    state.counters["per_operation"] = benchmark::Counter(
        static_cast<double>(set.left.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Answers as the dialogue takes them: running times from a minute to ten hours, audio rates
// from 32 to 320, sizes to 8 GB; the typical one is the film above.
std::vector<BitrateVariables> typicalAnswers() {
    BitrateVariables film;
    film.hours = 1;
    film.minutes = 30;
    film.audioKbps = 128;
    film.fileMegabytes = 700;
    return std::vector<BitrateVariables>(setSize, film);
}

std::vector<BitrateVariables> variedAnswers() {
    std::mt19937_64 random(933);
    std::vector<BitrateVariables> answers(setSize);
    for (BitrateVariables& v : answers) {
        v.hours = static_cast<Single>(random() % 10);
        v.minutes = static_cast<Single>(1 + random() % 59);
        v.seconds = static_cast<Single>(random() % 600) / 10;
        v.audioKbps = static_cast<Single>(32 + random() % 289);
        v.fileMegabytes = static_cast<Single>(random() % 8192) + 0.5f;
    }
    return answers;
}

bool computationsAgree(const std::vector<BitrateVariables>& answers) {
    for (const BitrateVariables& given : answers) {
        BitrateVariables software = given, hardware = given;
        const Single rate = computeVideoBitrate(softwareFpu, software);
        if (std::bit_cast<std::uint32_t>(rate) !=
                std::bit_cast<std::uint32_t>(computeVideoBitrate(*hardwareFpu(), hardware)) ||
            std::bit_cast<std::uint32_t>(software.videoKbps) !=
                std::bit_cast<std::uint32_t>(hardware.videoKbps))
            return false;
    }
    return true;
}

// The whole computation of the program, eight steps with seven stores.
void runComputation(benchmark::State& state, const FpuBackend* fpu,
                    const std::vector<BitrateVariables>& answers) {
    if (!computationsAgree(answers)) {
        state.SkipWithError("a software result differs from the coprocessor's");
        return;
    }
    std::uint64_t folded = 0;
    for (auto _ : state) {
        for (const BitrateVariables& given : answers) {
            BitrateVariables v = given;
            folded += std::bit_cast<std::uint32_t>(computeVideoBitrate(*fpu, v));
        }
        benchmark::DoNotOptimize(folded);
    }
    state.counters["per_computation"] = benchmark::Counter(
        static_cast<double>(answers.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    const FpuBackend* hardware = hardwareFpu();
    if (hardware == nullptr) return false;  // nothing to compare with
    const std::pair<const char*, const FpuBackend*> backends[] = {{"hardware", hardware},
                                                                  {"software", &softwareFpu}};
    static std::vector<OperandSet> typicalSets;
    for (const OperationKind& kind : operationKinds) typicalSets.push_back(typicalSet(kind));
    for (std::size_t k = 0; k < std::size(operationKinds); ++k) {
        const OperationKind& kind = operationKinds[k];
        for (const auto& [backendName, fpu] : backends) {
            const std::string prefix = std::string(kind.name) + "/" + backendName + "/";
            benchmark::RegisterBenchmark((prefix + "typical").c_str(), runOperation, fpu,
                                         kind.member, typicalSets[k]);
            for (const OperandSet& set : variedSets())
                benchmark::RegisterBenchmark((prefix + "varied/" + set.name).c_str(), runOperation,
                                             fpu, kind.member, set);
        }
    }
    static const std::vector<BitrateVariables> typical = typicalAnswers(), varied = variedAnswers();
    for (const auto& [backendName, fpu] : backends) {
        const std::string prefix = std::string("videoBitrate/") + backendName + "/";
        benchmark::RegisterBenchmark((prefix + "typical").c_str(), runComputation, fpu, typical);
        benchmark::RegisterBenchmark((prefix + "varied").c_str(), runComputation, fpu, varied);
    }
    return true;
}();

}  // namespace
}  // namespace bitrate
