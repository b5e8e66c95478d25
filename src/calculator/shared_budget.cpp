#include "calculator/shared_budget.h"

#include <algorithm>

namespace bitrate {
namespace {

// The container models count in 64-bit numbers; a file beyond 2^62 bytes is counted as one
// of 2^62 (no container holds more).
std::int64_t modelBytes(const WideUnsigned& bytes) {
    constexpr std::uint64_t largest = std::uint64_t{1} << 62;
    if (bytes.length > 2) return static_cast<std::int64_t>(largest);
    std::uint64_t value = bytes.length > 0 ? bytes.limbs[0] : 0;
    if (bytes.length > 1) value |= std::uint64_t{bytes.limbs[1]} << 32;
    return static_cast<std::int64_t>(std::min(value, largest));
}

WideUnsigned bytesAt(const BudgetFilm& film, const WideUnsigned& kbps,
                     std::uint32_t bitsPerKilobit) {
    return filmBytes(film, {product(kbps, wideOf(bitsPerKilobit)), wideOf(1)});
}

// Whether the films of `members` fit `room` together at `kbps`.
bool fitTogether(std::span<const BudgetFilm> films, const std::vector<std::size_t>& members,
                 const WideUnsigned& kbps, const WideUnsigned& room, std::uint32_t bitsPerKilobit) {
    WideUnsigned total;
    for (const std::size_t i : members) {
        total = sum(total, bytesAt(films[i], kbps, bitsPerKilobit));
        if (compare(total, room) > 0) return false;
    }
    return true;
}

// The largest rate at which the films of `members` fit `room` together; none where they do
// not fit it even without video. The first film alone passes the room above
// 8 x room / (bits a kilobit x its seconds), which bounds the search.
std::optional<WideUnsigned> largestRate(std::span<const BudgetFilm> films,
                                        const std::vector<std::size_t>& members,
                                        const WideUnsigned& room, std::uint32_t bitsPerKilobit) {
    if (!fitTogether(films, members, {}, room, bitsPerKilobit)) return std::nullopt;
    const ExactFraction& seconds = films[members.front()].seconds;
    WideUnsigned fits;  // known to fit
    WideUnsigned beyond = fractionFloor({product(product(room, wideOf(8)), seconds.denominator),
                                         product(seconds.numerator, wideOf(bitsPerKilobit))});
    multiplyAdd(beyond, 1, 1);  // known not to fit
    for (;;) {
        WideUnsigned middle = sum(fits, beyond);
        divideInPlace(middle, 2);
        if (compare(middle, fits) == 0) return fits;
        if (fitTogether(films, members, middle, room, bitsPerKilobit)) {
            fits = middle;
        } else {
            beyond = middle;
        }
    }
}

bool atLeastOne(const WideUnsigned& kbps) { return !isZero(kbps); }

}  // namespace

WideUnsigned filmBytes(const BudgetFilm& film, const ExactFraction& videoBitsPerSecond) {
    const ExactFraction bits =
        fractionProduct(fractionSum(videoBitsPerSecond, film.audioBitsPerSecond), film.seconds);
    const WideUnsigned packets =
        fractionCeiling({bits.numerator, product(bits.denominator, wideOf(8))});
    if (film.container == Container::none) return packets;
    const ContainerFilm model{nearRational(film.seconds), film.videoFrames, film.audioTracks,
                              modelBytes(packets)};
    return sum(packets,
               wideOf(static_cast<std::uint64_t>(containerOverheadBytes(film.container, model))));
}

BudgetAnswer shareBudget(const Budget& budget, std::span<const BudgetFilm> films) {
    BudgetAnswer answer;
    const std::uint32_t unit = budget.bitsPerKilobit;
    answer.shares.resize(films.size());
    // A film that cannot hold 1 kbps of video within the limit of its file.
    if (budget.fileLimitBytes) {
        for (std::size_t i = 0; i < films.size(); ++i) {
            if (compare(bytesAt(films[i], wideOf(1), unit), *budget.fileLimitBytes) <= 0) continue;
            answer.problem = BudgetProblem::overFileLimit;
            answer.film = i;
            answer.needBytes = bytesAt(films[i], {}, unit);
            return answer;
        }
    }
    // The rate all share, then again for those the limit does not hold back, in the room the
    // others leave, until no more are held back: the rate only rises, so that a film held
    // back stays so.
    std::vector<std::size_t> sharing(films.size());
    for (std::size_t i = 0; i < films.size(); ++i) sharing[i] = i;
    WideUnsigned room = budget.roomBytes;
    for (;;) {
        const std::optional<WideUnsigned> rate = largestRate(films, sharing, room, unit);
        if (!rate || !atLeastOne(*rate)) {
            answer.problem = BudgetProblem::noRoom;
            for (const std::size_t i : sharing)
                answer.needBytes = sum(answer.needBytes, bytesAt(films[i], {}, unit));
            answer.needBytes = sum(answer.needBytes, difference(budget.roomBytes, room));
            return answer;
        }
        std::vector<std::size_t> still;
        for (const std::size_t i : sharing) {
            FilmShare& share = answer.shares[i];
            share.videoKbps = *rate;
            share.bytes = bytesAt(films[i], *rate, unit);
            if (!budget.fileLimitBytes || compare(share.bytes, *budget.fileLimitBytes) <= 0) {
                still.push_back(i);
                continue;
            }
            // Held back: the rate that fills the limit, at least 1 kbps as checked above.
            share.videoKbps = *largestRate(films, {i}, *budget.fileLimitBytes, unit);
            share.bytes = bytesAt(films[i], share.videoKbps, unit);
            share.capped = true;
            room = difference(room, share.bytes);
        }
        if (still.size() == sharing.size() || still.empty()) return answer;
        sharing = std::move(still);
    }
}

}  // namespace bitrate
