#include "calculator/encode_answer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/shell_quote.h"
#include "calculator/encode_to_size.h"
#include "calculator/exact_fraction.h"
#include "calculator/film_values.h"
#include "calculator/media_answer.h"
#include "calculator/shared_budget.h"
#include "platform/diagnostic.h"

namespace bitrate {
namespace {

std::uint32_t bitsPerKilobit(const AnswerPlan& plan) { return plan.si ? 1000 : 1024; }

// x, where it is below 2^63.
std::optional<std::int64_t> int64Of(const WideUnsigned& x) {
    if (compare(x, wideOf(INT64_MAX)) > 0) return {};
    return static_cast<std::int64_t>(std::uint64_t{x.limbs[0]} | std::uint64_t{x.limbs[1]} << 32);
}

double decimalOf(const Rational& x) {
    return x.denominator == 0 ? 0 : double(x.numerator) / double(x.denominator);
}

EncodeFacts encodeFactsOf(const MediaFacts& facts) {
    EncodeFacts encode;
    encode.durationSeconds = decimalOf(facts.seconds);
    encode.width = facts.video.width;
    encode.height = facts.video.height;
    encode.framesPerSecond = decimalOf(facts.video.framesPerSecond);
    encode.audio = facts.audio;
    return encode;
}

// The rate each audio stream is encoded at, in bits a second: -a's tracks in their order
// (one of them for every stream), or each stream's own; none where it is copied.
std::vector<std::int64_t> audioRates(const FpuBackend& fpu, const AnswerRequest& request,
                                     const AnswerPlan& plan, const MediaFacts& facts) {
    std::vector<std::int64_t> rates;
    if (request.encode.audioCopy) return rates;
    if (request.audio.empty()) {
        for (const AudioStreamFacts& stream : facts.audio) {
            rates.push_back(static_cast<std::int64_t>(decimalOf(stream.bitsPerSecond)));
        }
        return rates;
    }
    for (const std::string_view list : request.audio) {
        for (std::size_t start = 0;;) {
            const std::size_t comma = list.find(',', start);
            ExactDecimal kbps;
            readNumber(fpu, list.substr(start, comma - start), "audio bit rate", list,
                       ValueRange::notNegative, &kbps);
            const std::optional<std::int64_t> bits = int64Of(
                fractionFloor(fractionProduct(fractionOf(kbps), fractionOf(bitsPerKilobit(plan)))));
            if (!bits) throw ValueRefusal{"invalid audio bit rate " + quotedValue(list)};
            rates.push_back(*bits);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    return rates;
}

// The film as the budget counts it: its running time and frames, in OUT's container, with
// the audio as it will be encoded.
BudgetFilm budgetFilmOf(const MediaFacts& facts, const EncodeSettings& settings,
                        Container container) {
    BudgetFilm film;
    film.seconds = fractionOf(facts.seconds);
    film.container = container;
    film.videoFrames = facts.video.frames;
    for (const AudioPlan& audio : settings.audio) {
        const auto bits = static_cast<std::uint64_t>(audio.bitsPerSecond);
        film.audioBitsPerSecond = fractionSum(film.audioBitsPerSecond, fractionOf(bits));
        ContainerAudioTrack track;
        track.bitsPerSecond = {audio.bitsPerSecond, 1};
        if (audio.sampleRate > 0) track.sampleRate = audio.sampleRate;
        track.samplesPerFrame = audio.samplesPerFrame;
        film.audioTracks.push_back(track);
    }
    return film;
}

Failure failed(int status, std::string message) { return {status, std::move(message)}; }

// The job: the film read, its audio and container planned, the rate that fills the size.
Failure prepareJob(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                   const AnswerPlan& plan, int errorFd, EncodeJob& job) {
    const EncodeOptions& options = request.encode;
    const std::string_view input = request.inputs.front();
    MediaFacts facts;
    if (Failure failure = readFilmFile(sys, input, errorFd, facts); failure.status != 0)
        return failure;
    job.input = input;
    job.output = options.output;
    job.overwrite = options.overwrite;
    job.dryRun = options.dryRun;
    job.progress = options.progress;
    job.facts = encodeFactsOf(facts);
    EncodeRequest& encode = job.request;
    encode.codec = options.codec;
    encode.preset = options.preset;
    if (isGiven(request.container)) encode.container = containerNamed(request.container);
    encode.output = job.output;
    encode.scale = options.scale;
    encode.audioCopy = options.audioCopy;
    encode.audioBitsPerSecond = audioRates(fpu, request, plan, facts);
    // The audio as the container gets it; the rate is checked once it is known.
    EncodeRequest audioOnly = encode;
    audioOnly.force = true;
    const PlanOutcome planned = planEncode(audioOnly, job.facts);
    if (planned.status != 0) return failed(planned.status, planned.message);
    encode.force = options.force;

    const BudgetFilm film = budgetFilmOf(facts, planned.settings, planned.settings.container);
    SizeFill fill;
    if (Failure failure = fillSize(fpu, plan, request.size, film, fill); failure.status != 0)
        return failure;
    const WideUnsigned videoBits = product(fill.videoKbps, wideOf(bitsPerKilobit(plan)));
    const std::optional<std::int64_t> rate = int64Of(videoBits);
    const std::optional<std::int64_t> fileBytes = int64Of(fill.fileBytes);
    if (!rate || !fileBytes) {
        return failed(exitStatusNoAnswer,
                      "no encoder makes a file of " + decimalDigits(fill.fileBytes) + " bytes");
    }
    encode.videoBitsPerSecond = *rate;
    job.sizeBytes = *fileBytes;
    // What a change of the video's rate leaves as it is, beside the audio: the container's
    // bytes at this rate, and the overhead kept for it.
    const ExactFraction bits = {videoBits, wideOf(1)};
    BudgetFilm bare = film;
    bare.container = Container::none;
    const WideUnsigned containerBytes = difference(filmBytes(film, bits), filmBytes(bare, bits));
    job.overheadBytes =
        int64Of(sum(containerBytes, difference(fill.fileBytes, fill.roomBytes))).value_or(0);
    return {};
}

// What the formats write of the outcome.
EncodeReport reportOf(const EncodeJob& job, const EncodeOutcome& outcome) {
    EncodeReport report;
    report.input = job.input;
    report.output = job.output;
    report.sizeBytes = std::to_string(job.sizeBytes);
    report.videoBitsPerSecond = std::to_string(job.request.videoBitsPerSecond);
    const SizeTarget target{job.sizeBytes, 0};
    // The file left: the largest that fits, or the last where none does.
    std::optional<std::size_t> kept = keptTry(target, outcome.tries);
    if (!kept && !outcome.keptPath.empty()) kept = outcome.tries.size() - 1;
    for (std::size_t i = 0; i < outcome.tries.size(); ++i) {
        const EncodeTry& tried = outcome.tries[i];
        report.tries.push_back({std::to_string(tried.videoBitsPerSecond),
                                std::to_string(tried.sizeBytes), tried.sizeBytes <= job.sizeBytes,
                                kept == i});
    }
    report.keptPath = outcome.keptPath;
    report.message = outcome.message;
    // The first line: the tries below it are the report's own.
    if (outcome.status != 0) report.error = outcome.message.substr(0, outcome.message.find('\n'));
    return report;
}

}  // namespace

int encodeFromCommandLine(const FpuBackend& fpu, const SystemCalls& sys,
                          const AnswerRequest& request, const AnswerPlan& plan, char** environment,
                          int outputFd, int errorFd) {
    EncodeJob job;
    Failure failure;
    try {
        failure = prepareJob(fpu, sys, request, plan, errorFd, job);
    } catch (const ValueRefusal& refusal) {
        failure = {exitStatusBadUsage, refusal.what};
    } catch (const RunTimeError& error) {
        failure = {exitStatusNoAnswer, std::string(messageText(error.id))};
    }
    if (failure.status != 0) return reportFailure(sys, errorFd, failure);
    const EncodeOutcome outcome = encodeToSize(job, sys, environment, outputFd, errorFd);
    if (outcome.status == exitStatusBadUsage)
        return reportFailure(sys, errorFd, {2, outcome.message});
    if (job.dryRun && outcome.status == 0) return 0;  // its commands are the output
    if (outcome.status != 0) writeDiagnostic(sys, errorFd, outcome.message);
    std::string text;
    answerFormat(request.format.value_or(AnswerFormat::text)).encoded(text, reportOf(job, outcome));
    const int written = writeAnswerText(sys, text, outputFd, errorFd);
    return outcome.status != 0 ? outcome.status : written;
}

}  // namespace bitrate
