/*
 * Works out, in exact arithmetic, the video rate that a size allows or the size that a rate needs,
 * for one film given by values or for several read from files. Numbers read become fractions, a
 * film becomes a BudgetFilm, roomOf takes off what is kept, and filmBytes or shareBudget does the
 * counting; text is made only for the answer's fields and messages. A refusal comes back as a
 * Failure with a status other than zero. ValueRefusal and RunTimeError are thrown past the helpers
 * and become a Failure in answerFilmInContainer and answerFromFiles, while fillSize leaves them to
 * its caller.
 */
#include "calculator/media_answer.h"

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/shell_quote.h"
#include "calculator/film_values.h"
#include "calculator/shared_budget.h"
#include "platform/diagnostic.h"
#include "platform/media_file.h"
#include "platform/named_file.h"

namespace bitrate {
namespace {

// Rates read and rates shown both pass through this one unit, so plan.si changes them together.
std::uint32_t bitsPerKilobit(const AnswerPlan& plan) { return plan.si ? 1000 : 1024; }

ExactFraction wholeFraction(const WideUnsigned& x) { return {x, wideOf(1)}; }

// N% as the fraction N / 100.
ExactFraction percentOf(const ExactDecimal& percent) {
    // Taking 2 from the exponent divides by 100 with no rounding: 25 x 10^-1 (2.5 %) becomes 25 x
    // 10^-3.
    return fractionOf(ExactDecimal{percent.digits, percent.exponent - 2});
}

// What the films share: the size less the overhead (its share of the size, or its size) and
// the reserves, in whole bytes; none where those take all of it.
struct Room {
    // Empty for a negative size or one below what is kept. A size equal to it gives 0 bytes, which
    // is still a value, and the refusal then comes from shareBudget.
    std::optional<WideUnsigned> bytes;
    // For the message that there is none: the size (a negative one as the dialogue takes
    // it) and what is kept of it.
    WideUnsigned size, kept;
    // The numbers above are unsigned, so the sign travels apart from them.
    bool negative = false;
};

Room roomOf(const AnswerPlan& plan, const ExactDecimal& sizeBytes, bool negative) {
    const ExactFraction size = fractionOf(sizeBytes);
    // The percentage is of the whole size, not of what the fixed parts leave: 1,000,000 bytes with
    // 2 % and a reserve of 5,000 keep 25,000 and leave 975,000.
    const ExactFraction kept =
        fractionSum(fractionSum(fractionOf(plan.overheadBytes), fractionOf(plan.reserveBytes)),
                    fractionProduct(size, percentOf(plan.overheadPercentExact)));
    // Rounded apart, the size down and the kept part up, so that a size that falls short also
    // reads so: 100.4 bytes against 100.6 are told as 101 of 100.
    Room room{std::nullopt, fractionFloor(size), fractionCeiling(kept), negative};
    // The comparison guards the subtraction, since unsigned numbers cannot go below zero. Rounding
    // waits until after it: 100.5 less 0.5 leaves 100, where a size rounded first would leave 99.
    if (!negative && compareFractions(size, kept) >= 0)
        room.bytes = fractionFloor(fractionDifference(size, kept));
    return room;
}

// The reverse question's whole size: the films' files and what is kept, and the
// overhead's share of it all: (films + kept) x 100 / (100 - N), rounded up.
WideUnsigned wholeSize(const AnswerPlan& plan, const WideUnsigned& films) {
    // Undoes roomOf: films of 975,000 bytes with 5,000 kept make 980,000, and at 2 % overhead
    // 980,000 / 0.98 gives back 1,000,000.
    const ExactFraction whole =
        fractionSum(wholeFraction(films),
                    fractionSum(fractionOf(plan.overheadBytes), fractionOf(plan.reserveBytes)));
    // Needs a percentage below 100, as the share left must stay above zero to divide by.
    const ExactFraction share =
        fractionDifference(fractionOf(1), percentOf(plan.overheadPercentExact));
    return fractionCeiling(fractionQuotient(whole, share));
}

// Each track of the comma lists, exactly, for the container's model: AAC at 48 kHz.
std::vector<ContainerAudioTrack> tracksOf(const FpuBackend& fpu, const AnswerPlan& plan,
                                          std::span<const std::string_view> lists) {
    std::vector<ContainerAudioTrack> tracks;
    for (const std::string_view list : lists) {
        // The loop has no condition because the last item has no comma after it: "128,64" gives
        // two tracks, and an empty list or a closing comma still hands an empty item to
        // readNumber, which has to judge it.
        for (std::size_t start = 0;;) {
            const std::size_t comma = list.find(',', start);
            ExactDecimal kbps;
            // Where no comma is left, the count is far larger than the text, and substr stops at
            // the end of the list.
            readNumber(fpu, list.substr(start, comma - start), "audio bit rate", list,
                       ValueRange::notNegative, &kbps);
            // Only the rate is set; the sample rate and the samples in a frame, which filmOf takes
            // from a file, keep the defaults of the track type.
            tracks.push_back({nearRational(
                fractionProduct(fractionOf(kbps), fractionOf(bitsPerKilobit(plan))))});
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    return tracks;
}

// The frames of a running time at a rate, to the nearest frame.
std::int64_t framesOf(const ExactFraction& seconds, const ExactFraction& fps) {
    const ExactFraction frames = fractionProduct(seconds, fps);
    // Adds a half before rounding down, as (2n + d) / 2d: 10.01 seconds at 25 is 1001/4, so 2006/8
    // gives 250 frames, and exactly 250.5 would give 251.
    const WideUnsigned nearest =
        fractionFloor({sum(product(frames.numerator, wideOf(2)), frames.denominator),
                       product(frames.denominator, wideOf(2))});
    return nearRational(wholeFraction(nearest)).numerator;
}

// A film as the budget takes it, with the frame its row shows.
struct FilmValues {
    BudgetFilm film;
    ExactFraction width, height, fps;
};

// The figures a row of a film shows besides its share.
void describeFilm(const AnswerPlan& plan, const FilmValues& v, const ExactFraction& videoBits,
                  Answer& answer) {
    const ExactFraction unit = fractionOf(bitsPerKilobit(plan));
    answer.timeSeconds = fractionText(v.film.seconds, 6);
    answer.audioKbps = fractionText(fractionQuotient(v.film.audioBitsPerSecond, unit), 3);
    answer.audioBitsPerSecond = fractionText(v.film.audioBitsPerSecond, 3);
    answer.width = fractionText(v.width, 3);
    answer.height = fractionText(v.height, 3);
    answer.framesPerSecond = fractionText(v.fps, 3);
    answer.frames = std::to_string(v.film.videoFrames);
    // Bits a second over pixels a second: 1,000,000 bits at 1000 x 500 and 20 frames a second give
    // 0.1. A zero width, height or rate would divide by zero, so the field is then left as it was.
    const ExactFraction pixels = fractionProduct(fractionProduct(v.width, v.height), v.fps);
    if (!isZero(pixels.numerator))
        answer.bitsPerPixel = fractionText(fractionQuotient(videoBits, pixels), 3);
    answer.videoKbps = fractionText(fractionQuotient(videoBits, unit), 3);
    answer.videoBitsPerSecond = fractionText(videoBits, 3);
}

// A whole rate in kilobits as bits a second.
ExactFraction bitsAt(const AnswerPlan& plan, const WideUnsigned& kbps) {
    return {product(kbps, wideOf(bitsPerKilobit(plan))), wideOf(1)};
}

// "its audio and container need": what a film, or the films, fill without video.
std::string withoutVideo(const AnswerPlan& plan, bool several) {
    // filmBytes adds nothing to the packets for Container::none, so the message speaks of
    // containers only where they count.
    const bool container = plan.container != Container::none;
    if (several) return container ? "their audio and containers need " : "their audio needs ";
    return container ? "its audio and container need " : "its audio needs ";
}

std::string noRoomMessage(const AnswerPlan& plan, const BudgetAnswer& answer, const Room& room,
                          bool several) {
    // Call it only once room.bytes is known to hold a value. The need can be smaller than the
    // room, since the budget also refuses when the films fit without video but not with 1 kbps of
    // it.
    return "no room for the video: " + withoutVideo(plan, several) +
           decimalDigits(answer.needBytes) + " of the " + decimalDigits(*room.bytes) +
           " bytes there are";
}

std::string keptMessage(const Room& room) {
    return "no room for the video: the overhead and reserve take " + decimalDigits(room.kept) +
           " of the " + (room.negative ? "-" : "") + decimalDigits(room.size) + " bytes there are";
}

Failure failed(int status, std::string message) { return {status, std::move(message)}; }

// The film of the given values in its container.
Failure answerOneFilm(const FpuBackend& fpu, const AnswerPlan& plan,
                      std::span<const std::string_view> audioLists, Answer& answer) {
    // Handed to readTime and not used again; the answer is made from the exact seconds.
    BitrateVariables v;
    ExactDecimal seconds, audioKbps;
    readTime(fpu, answer.given.time, v, &seconds);
    // The audio lists are read twice: here for the one rate the packets are counted from, and in
    // tracksOf for the separate tracks the container's model counts.
    readAudio(fpu, audioLists, &audioKbps);
    const ExactFraction unit = fractionOf(bitsPerKilobit(plan));
    FilmValues film;
    film.film.seconds = fractionOf(seconds);
    film.film.audioBitsPerSecond = fractionProduct(fractionOf(audioKbps), unit);
    film.film.container = plan.container;
    film.film.videoFrames = framesOf(film.film.seconds, plan.fpsExact);
    film.film.audioTracks = tracksOf(fpu, plan, audioLists);
    film.width = fractionOf(plan.widthExact);
    film.height = fractionOf(plan.heightExact);
    film.fps = plan.fpsExact;
    // The reverse question returns before the size is read, so none has to be given. describeFilm
    // is not called, and the frame's fields stay as they were.
    if (plan.layout.reverse) {
        answer.timeSeconds = exactText(seconds);
        answer.audioKbps = exactText(audioKbps);
        answer.audioBitsPerSecond = fractionText(film.film.audioBitsPerSecond, 3);
        const ExactFraction videoBits = fractionProduct(fractionOf(plan.videoKbps), unit);
        const WideUnsigned bytes = wholeSize(plan, filmBytes(film.film, videoBits));
        answer.fileBytes = decimalDigits(bytes);
        answer.fileSize = sizeInUnit(bytes, plan.sizeUnitBytes);
        answer.videoKbps = exactText(plan.videoKbps);
        answer.videoBitsPerSecond = fractionText(videoBits, 3);
        return {};
    }
    ExactDecimal sizeBytes;
    // The Single serves only for its sign; the bytes come from the exact decimal. Any range is let
    // through so that a negative size gets the message about room.
    const Single size =
        readSizeMegabytes(fpu, answer.given.size, "size", ValueRange::any, plan.si, &sizeBytes);
    const Room room = roomOf(plan, sizeBytes, size < 0);
    if (!room.bytes) return failed(exitStatusNoAnswer, keptMessage(room));
    const BudgetFilm budgetFilms[] = {film.film};
    // With no file limit set, noRoom is the only problem that can come back.
    const BudgetAnswer shared =
        shareBudget({*room.bytes, std::nullopt, bitsPerKilobit(plan)}, budgetFilms);
    if (shared.problem != BudgetProblem::none)
        return failed(exitStatusNoAnswer, noRoomMessage(plan, shared, room, false));
    describeFilm(plan, film, bitsAt(plan, shared.shares[0].videoKbps), answer);
    // Must follow describeFilm, which sets the same two fields from fractions; the exact text of
    // the values read replaces them.
    answer.timeSeconds = exactText(seconds);
    answer.audioKbps = exactText(audioKbps);
    // This is the size asked for, whereas a row in answerFiles shows the bytes of its own film.
    answer.sizeBytes = decimalDigits(exactFloor(sizeBytes));
    return {};
}

// The values given beside -i, which replace those of every file.
struct Replacements {
    // An empty optional keeps the file's own value; a given audio rate of 0 still counts as a
    // replacement.
    std::optional<ExactFraction> seconds;
    std::optional<ExactFraction> audioBitsPerSecond;
    // Means something only when the rate above is set, which is the one filmOf tests.
    std::vector<ContainerAudioTrack> tracks;
};

Replacements readReplacements(const FpuBackend& fpu, const AnswerRequest& request,
                              const AnswerPlan& plan) {
    Replacements r;
    if (isGiven(request.time)) {
        BitrateVariables v;
        ExactDecimal seconds;
        readTime(fpu, request.time, v, &seconds);
        r.seconds = fractionOf(seconds);
    }
    if (!request.audio.empty()) {
        ExactDecimal kbps;
        readAudio(fpu, request.audio, &kbps);
        r.audioBitsPerSecond = fractionProduct(fractionOf(kbps), fractionOf(bitsPerKilobit(plan)));
        r.tracks = tracksOf(fpu, plan, request.audio);
    }
    return r;
}

// A film from its file, with what the command line gives in place of the file's values.
FilmValues filmOf(const MediaFacts& facts, const Replacements& r, const AnswerPlan& plan) {
    FilmValues v;
    BudgetFilm& film = v.film;
    film.seconds = r.seconds.value_or(fractionOf(facts.seconds));
    film.container = plan.container;
    // Rate and tracks are replaced together, as the packets are counted from one and the
    // container's bytes from the other.
    if (r.audioBitsPerSecond) {
        film.audioBitsPerSecond = *r.audioBitsPerSecond;
        film.audioTracks = r.tracks;
    } else {
        for (const AudioStreamFacts& a : facts.audio) {
            film.audioBitsPerSecond =
                fractionSum(film.audioBitsPerSecond, fractionOf(a.bitsPerSecond));
            film.audioTracks.push_back({a.bitsPerSecond, a.sampleRate, a.samplesPerFrame});
        }
    }
    v.width = plan.frameGiven ? fractionOf(plan.widthExact)
                              : fractionOf(static_cast<std::uint64_t>(facts.video.width));
    v.height = plan.frameGiven ? fractionOf(plan.heightExact)
                               : fractionOf(static_cast<std::uint64_t>(facts.video.height));
    // Set before the frames, which may be worked out from it. A file may leave it at zero, and
    // readFiles then refuses the film.
    v.fps = plan.fpsGiven ? plan.fpsExact : fractionOf(facts.video.framesPerSecond);
    // The file's frames, unless its time or its rate is replaced.
    film.videoFrames =
        r.seconds || plan.fpsGiven ? framesOf(film.seconds, v.fps) : facts.video.frames;
    return v;
}

// Each file, read; a file that cannot be is the message that names it.
struct FilmFile {
    // A view of the path in request.inputs, which must outlive the films.
    std::string_view name;
    FilmValues values;
};

Failure readFiles(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                  const AnswerPlan& plan, int errorFd, std::vector<FilmFile>& films) {
    // Read once before the loop, so a value that is refused stops the answer before a file is
    // opened.
    const Replacements replacements = readReplacements(fpu, request, plan);
    for (const std::string_view path : request.inputs) {
        MediaFacts facts;
        // The first file that fails ends the reading, though warnings about earlier ones have
        // already been written.
        if (Failure failure = readFilmFile(sys, path, errorFd, facts); failure.status != 0)
            return failure;
        FilmValues values = filmOf(facts, replacements, plan);
        // Tested after filmOf, so that a rate given on the command line stands in for one the file
        // lacks.
        if (isZero(values.fps.numerator))
            return failed(exitStatusNoAnswer,
                          quotedValue(path) + ": gives no frame rate: give it with --fps");
        films.push_back({path, std::move(values)});
    }
    return {};
}

// The rows of the films, and the text's figures: the one rate they share (a rate a film
// where --max-file holds some back), or the size they need.
Failure answerFiles(const FpuBackend& fpu, const AnswerRequest& request, const AnswerPlan& plan,
                    const std::vector<FilmFile>& films, std::vector<Answer>& rows,
                    std::vector<std::string>& figures) {
    const std::uint32_t unit = bitsPerKilobit(plan);
    // Rows, films and the budget's shares keep one order, and the same index serves them all.
    rows.resize(films.size());
    for (std::size_t i = 0; i < films.size(); ++i) rows[i].given.name = films[i].name;
    if (plan.layout.reverse) {
        const ExactFraction videoBits =
            fractionProduct(fractionOf(plan.videoKbps), fractionOf(unit));
        WideUnsigned all;
        for (std::size_t i = 0; i < films.size(); ++i) {
            const WideUnsigned bytes = filmBytes(films[i].values.film, videoBits);
            // Each film is rounded up to whole bytes by itself; overhead and reserves are added
            // once, to the sum, so the rows can add up to less than the figure.
            all = sum(all, bytes);
            describeFilm(plan, films[i].values, videoBits, rows[i]);
            rows[i].videoKbps = exactText(plan.videoKbps);
            rows[i].fileBytes = decimalDigits(bytes);
            rows[i].fileSize = sizeInUnit(bytes, plan.sizeUnitBytes);
        }
        figures.push_back(sizeInUnit(wholeSize(plan, all), plan.sizeUnitBytes));
        return {};
    }
    ExactDecimal sizeBytes;
    const Single size =
        readSizeMegabytes(fpu, request.size, "size", ValueRange::any, plan.si, &sizeBytes);
    const Room room = roomOf(plan, sizeBytes, size < 0);
    if (!room.bytes) return failed(exitStatusNoAnswer, keptMessage(room));
    Budget budget{*room.bytes, std::nullopt, unit};
    // Left unset without a limit, and then no film is held back. Rounded down, as a file of 1001
    // bytes would pass a limit of 1000.7.
    if (plan.largestFileBytes) budget.fileLimitBytes = exactFloor(*plan.largestFileBytes);
    std::vector<BudgetFilm> budgetFilms;
    budgetFilms.reserve(films.size());
    for (const FilmFile& f : films) budgetFilms.push_back(f.values.film);
    const BudgetAnswer shared = shareBudget(budget, budgetFilms);
    // For several films the need also includes the bytes already granted to films held back at
    // their limit.
    if (shared.problem == BudgetProblem::noRoom)
        return failed(exitStatusNoAnswer, noRoomMessage(plan, shared, room, films.size() > 1));
    // This problem arises only when a limit is set, which is why fileLimitBytes can be read here.
    if (shared.problem == BudgetProblem::overFileLimit) {
        return failed(exitStatusNoAnswer, quotedValue(films[shared.film].name) +
                                              ": no room for its video within " +
                                              "--max-file: " + withoutVideo(plan, false) +
                                              decimalDigits(shared.needBytes) + " of its " +
                                              decimalDigits(*budget.fileLimitBytes) + " bytes");
    }
    for (std::size_t i = 0; i < films.size(); ++i) {
        const FilmShare& share = shared.shares[i];
        describeFilm(plan, films[i].values, bitsAt(plan, share.videoKbps), rows[i]);
        rows[i].sizeBytes = decimalDigits(share.bytes);
        rows[i].capped = share.capped ? "true" : "false";
        // Without a limit all films have one rate and the first row speaks for them: three films
        // give one figure, but three with a limit, where the rates can differ.
        if (i == 0 || (plan.largestFileBytes && films.size() > 1))
            figures.push_back(rows[i].videoKbps);
    }
    return {};
}

}  // namespace

Failure readFilmFile(const SystemCalls& sys, std::string_view path, int errorFd,
                     MediaFacts& facts) {
    const NamedFile file = openNamedFile(sys, path);
    if (!file.problem.empty()) return failed(exitStatusNoAnswer, file.problem);
    // Copied because a view need not end in a zero character, which c_str() supplies.
    const std::string name(path);
    try {
        facts = probeMediaFile(sys, file.fd, static_cast<std::int64_t>(file.size), name.c_str());
    } catch (const MediaFileError& error) {
        // The handler returns, so it closes the file itself; the close below serves the way
        // without an error.
        sys.close(file.fd);
        return failed(exitStatusNoAnswer, quotedValue(path) + ": " + error.problem);
    }
    sys.close(file.fd);
    // Warnings do not change the result: the film still counts as read.
    for (const std::string& warning : facts.warnings)
        writeDiagnostic(sys, errorFd, quotedValue(path) + ": " + warning);
    return {};
}

Failure fillSize(const FpuBackend& fpu, const AnswerPlan& plan, std::string_view sizeText,
                 const BudgetFilm& film, SizeFill& fill) {
    ExactDecimal sizeBytes;
    const Single size =
        readSizeMegabytes(fpu, sizeText, "size", ValueRange::any, plan.si, &sizeBytes);
    const Room room = roomOf(plan, sizeBytes, size < 0);
    if (!room.bytes) return failed(exitStatusNoAnswer, keptMessage(room));
    const BudgetFilm films[] = {film};
    const BudgetAnswer shared =
        shareBudget({*room.bytes, std::nullopt, bitsPerKilobit(plan)}, films);
    if (shared.problem != BudgetProblem::none)
        return failed(exitStatusNoAnswer, noRoomMessage(plan, shared, room, false));
    // Filled only once an answer exists. The subtraction for fileBytes cannot go below zero, as
    // roomOf found the size no smaller than overhead and reserves together: 1,000,000 bytes with 2
    // % and a reserve of 5,000 give a room of 975,000 and a file of 995,000.
    fill.videoKbps = shared.shares[0].videoKbps;
    fill.roomBytes = *room.bytes;
    // The reserves are kept beside the file; the overhead is the container's, in it.
    fill.fileBytes =
        fractionFloor(fractionDifference(fractionOf(sizeBytes), fractionOf(plan.reserveBytes)));
    return {};
}

Failure answerFilmInContainer(const FpuBackend& fpu, const AnswerPlan& plan,
                              std::span<const std::string_view> audioLists, Answer& answer) {
    try {
        return answerOneFilm(fpu, plan, audioLists, answer);
    } catch (const ValueRefusal& refusal) {
        // A value that is refused counts as bad usage; one that was read but leads to no result
        // counts as no answer.
        return {exitStatusBadUsage, refusal.what};
    } catch (const RunTimeError& error) {
        return {exitStatusNoAnswer, std::string(messageText(error.id))};
    }
}

int answerFromFiles(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                    const AnswerPlan& plan, int outputFd, int errorFd) {
    std::vector<FilmFile> films;
    std::vector<Answer> rows;
    std::vector<std::string> figures;
    Failure failure;
    try {
        failure = readFiles(fpu, sys, request, plan, errorFd, films);
        if (failure.status == 0) failure = answerFiles(fpu, request, plan, films, rows, figures);
    } catch (const ValueRefusal& refusal) {
        failure = {exitStatusBadUsage, refusal.what};
    } catch (const RunTimeError& error) {
        failure = {exitStatusNoAnswer, std::string(messageText(error.id))};
    }
    // Nothing has gone to outputFd yet, so a failure leaves no half-written table.
    if (failure.status != 0) return reportFailure(sys, errorFd, failure);
    const AnswerFormat format = request.format.value_or(AnswerFormat::text);
    std::string text;
    if (format == AnswerFormat::text) {
        for (const std::string& figure : figures) text.append(figure).append("\n");
    } else {
        // The plan is const, so a copy is marked as having films; header and rows must get the
        // same layout to agree.
        AnswerLayout layout = plan.layout;
        layout.films = true;
        const AnswerFormatEntry& entry = answerFormat(format);
        entry.header(text, layout);
        for (const Answer& row : rows) entry.answer(text, layout, row);
    }
    return writeAnswerText(sys, text, outputFd, errorFd);
}

}  // namespace bitrate
