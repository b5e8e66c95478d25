#include "calculator/shared_budget.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bitrate {
namespace {

ExactFraction seconds(std::uint64_t numerator, std::uint64_t denominator = 1) {
    return {wideOf(numerator), wideOf(denominator)};
}

BudgetFilm film(ExactFraction time, std::uint64_t audioBitsPerSecond,
                Container container = Container::none, std::int64_t frames = 0) {
    BudgetFilm f{time, fractionOf(audioBitsPerSecond), container, frames, {}};
    if (audioBitsPerSecond > 0)
        f.audioTracks.push_back({{static_cast<std::int64_t>(audioBitsPerSecond), 1}});
    return f;
}

std::string text(const WideUnsigned& x) { return decimalDigits(x); }

WideUnsigned plusOne(WideUnsigned x) {
    multiplyAdd(x, 1, 1);
    return x;
}

// What every answer must be: the films fit the room together and each its limit; no film
// may take a kilobit more, the sharing ones together not one more each; a film held back
// fills its limit to the kilobit.
void expectLargestThatFits(const Budget& budget, const std::vector<BudgetFilm>& films,
                           const BudgetAnswer& answer) {
    ASSERT_EQ(answer.problem, BudgetProblem::none);
    ASSERT_EQ(answer.shares.size(), films.size());
    const ExactFraction kilobit = fractionOf(budget.bitsPerKilobit);
    WideUnsigned total, raised;
    bool anySharing = false;
    for (std::size_t i = 0; i < films.size(); ++i) {
        const FilmShare& share = answer.shares[i];
        const WideUnsigned bytes =
            filmBytes(films[i], fractionProduct(fractionOf({share.videoKbps, 0}), kilobit));
        EXPECT_EQ(text(bytes), text(share.bytes)) << "film " << i;
        total = sum(total, bytes);
        const WideUnsigned more = filmBytes(
            films[i], fractionProduct(fractionOf({plusOne(share.videoKbps), 0}), kilobit));
        if (budget.fileLimitBytes) {
            EXPECT_LE(compare(bytes, *budget.fileLimitBytes), 0) << "film " << i;
            if (share.capped) {
                EXPECT_GT(compare(more, *budget.fileLimitBytes), 0) << "film " << i;
            }
        }
        if (!share.capped) anySharing = true;
        raised = sum(raised, share.capped ? bytes : more);
    }
    EXPECT_LE(compare(total, budget.roomBytes), 0);
    if (anySharing) {
        EXPECT_GT(compare(raised, budget.roomBytes), 0);
    }
}

// The dialogue's worked example as one film: the same 933 kbps, its file within the 700 MiB.
TEST(SharedBudget, OneFilmGetsTheRateTheDialogueGives) {
    const Budget budget{wideOf(700 << 20), std::nullopt, 1024};
    const std::vector<BudgetFilm> films = {film(seconds(5400), 128 * 1024)};
    const BudgetAnswer answer = shareBudget(budget, films);
    expectLargestThatFits(budget, films, answer);
    EXPECT_EQ(text(answer.shares[0].videoKbps), "933");
}

TEST(SharedBudget, SeveralFilmsShareOneRateThatFitsThemAll) {
    // clang-format off
    const struct {
        const char* name;
        std::uint64_t room;
        std::uint32_t bitsPerKilobit;
        std::vector<BudgetFilm> films;
        const char* kbps;
    } cases[] = {
        // Three episodes of 45 minutes on a DVD: (8 x room - the audio) / (1024 x 8100 s).
        {"episodes", 4707319808, 1024,
         {film(seconds(2700), 131072), film(seconds(2700), 131072), film(seconds(2700), 131072)},
         "4412"},
        // Eight films of 1.001 s with no audio, 7007 bytes, kilobits of 1000 bits: at 7 kbps
        // each file is 875.875 bytes, 876 whole, 7008 for the eight: 6 kbps is the rate.
        {"whole bytes", 7007, 1000,
         std::vector<BudgetFilm>(8, film(seconds(1001, 1000), 0)), "6"},
        // Films of different lengths and audio rates, each audio over its own time.
        {"mixed", 1400 << 20, 1000,
         {film(seconds(7200021, 1000), 192000), film(seconds(1800), 64000),
          film(seconds(95, 2), 0)},
         "1132"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Budget budget{wideOf(c.room), std::nullopt, c.bitsPerKilobit};
        const BudgetAnswer answer = shareBudget(budget, c.films);
        expectLargestThatFits(budget, c.films, answer);
        for (const FilmShare& share : answer.shares) EXPECT_EQ(text(share.videoKbps), c.kbps);
    }
}

// A container's bytes come off the video: each file with its model's bytes still fits.
TEST(SharedBudget, EachContainerSBytesAreLeftForIt) {
    for (const Container container :
         {Container::avi, Container::matroska, Container::webm, Container::mp4}) {
        const Budget budget{wideOf(std::uint64_t{4700} << 20), std::nullopt, 1000};
        const std::vector<BudgetFilm> films = {film(seconds(7200), 128000, container, 180000),
                                               film(seconds(2700), 96000, container, 64800)};
        const BudgetAnswer answer = shareBudget(budget, films);
        expectLargestThatFits(budget, films, answer);
        const BudgetAnswer bare = shareBudget(
            budget,
            std::vector<BudgetFilm>{film(seconds(7200), 128000), film(seconds(2700), 96000)});
        EXPECT_LT(compare(answer.shares[0].videoKbps, bare.shares[0].videoKbps), 0);
    }
}

// --max-file: a film that the shared rate would take past the limit gets the rate that fills
// it, and the others share the room it leaves; that may take another past the limit in
// turn, until none is.
TEST(SharedBudget, AFilmPastTheFileLimitFillsItAndTheOthersShareWhatItLeaves) {
    // At the rate all four share, only the first passes the limit; held back, it leaves room
    // that takes the second past it too; the two short ones share what is left.
    const std::uint64_t limit = 4294967295;  // a FAT32 card's file
    const Budget budget{wideOf(14000000000), wideOf(limit), 1024};
    const std::vector<BudgetFilm> films = {film(seconds(3 * 3600), 0), film(seconds(5400), 0),
                                           film(seconds(1800), 0), film(seconds(1800), 0)};
    const BudgetAnswer answer = shareBudget(budget, films);
    expectLargestThatFits(budget, films, answer);
    const BudgetAnswer unlimited = shareBudget({budget.roomBytes, std::nullopt, 1024}, films);
    EXPECT_TRUE(answer.shares[0].capped);
    EXPECT_TRUE(answer.shares[1].capped);  // only once the first was held back
    EXPECT_GT(compare(unlimited.shares[0].bytes, wideOf(limit)), 0);
    EXPECT_LE(compare(unlimited.shares[1].bytes, wideOf(limit)), 0);
    EXPECT_FALSE(answer.shares[2].capped);
    EXPECT_GT(compare(answer.shares[2].videoKbps, unlimited.shares[2].videoKbps), 0);
    // The films held back and the others are all the room there is, to a kilobit.
    const std::vector<BudgetFilm> shorter = {films[2], films[3]};
    WideUnsigned left =
        difference(budget.roomBytes, sum(answer.shares[0].bytes, answer.shares[1].bytes));
    const BudgetAnswer rest = shareBudget({left, std::nullopt, 1024}, shorter);
    EXPECT_EQ(text(rest.shares[0].videoKbps), text(answer.shares[2].videoKbps));
}

TEST(SharedBudget, WithoutRoomForAKilobitTheProblemNamesWhatTheFilmsNeed) {
    // The audio alone: 2 hours of 192 kbps is 172,800,000 bytes; the room holds less.
    const std::vector<BudgetFilm> films = {film(seconds(3600), 192000),
                                           film(seconds(3600), 192000)};
    const BudgetAnswer noRoom = shareBudget({wideOf(170000000), std::nullopt, 1000}, films);
    EXPECT_EQ(noRoom.problem, BudgetProblem::noRoom);
    EXPECT_EQ(text(noRoom.needBytes), "172800000");
    // One film's audio past the limit of its file: the problem names that film.
    const BudgetAnswer overLimit = shareBudget({wideOf(1000000000), wideOf(86000000), 1000}, films);
    EXPECT_EQ(overLimit.problem, BudgetProblem::overFileLimit);
    EXPECT_EQ(overLimit.film, 0u);
    EXPECT_EQ(text(overLimit.needBytes), "86400000");
}

// The widest values a command line gives: a room of 2^148 bytes, a running time of 10^-45
// seconds; the search stays within the wide integers and ends with the largest rate.
TEST(SharedBudget, TheWidestValuesStayExact) {
    const Budget budget{shiftedLeft(wideOf(1), 148), std::nullopt, 1024};
    const std::vector<BudgetFilm> films = {film(fractionOf(ExactDecimal{wideOf(1), -45}), 0),
                                           film(seconds(7200), 128000)};
    const BudgetAnswer answer = shareBudget(budget, films);
    expectLargestThatFits(budget, films, answer);
}

}  // namespace
}  // namespace bitrate
