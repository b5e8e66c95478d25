#pragma once
// One budget of bytes for several films: the one video rate, in whole kilobits a second, at
// which every film fits beside the others, each file holding its packets (its video and its
// audio over its own running time) and the bytes its container adds; with a limit for each
// file (a FAT32 card's 4 GiB less a byte, an upload's limit), a film that would pass it at
// that rate gets the rate that fills the limit, and the others share the room it leaves.
// The arithmetic is exact, in fractions of wide whole numbers: a file's bytes are its bits
// over 8 rounded up, and the rates found are the largest that fit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/wide_unsigned.h"
#include "calculator/container_overhead.h"
#include "calculator/exact_fraction.h"

namespace bitrate {

struct BudgetFilm {
    ExactFraction seconds;             // its running time
    ExactFraction audioBitsPerSecond;  // all its audio tracks
    // What its container's model counts: the video's frames and each audio track.
    Container container = Container::none;
    std::int64_t videoFrames = 0;
    std::vector<ContainerAudioTrack> audioTracks;
};

struct Budget {
    WideUnsigned roomBytes;  // what the films may fill together
    std::optional<WideUnsigned> fileLimitBytes;
    std::uint32_t bitsPerKilobit = 1024;  // 1000 with --si
};

struct FilmShare {
    WideUnsigned videoKbps;
    WideUnsigned bytes;  // its file at that rate
    bool capped = false;
};

enum class BudgetProblem : std::uint8_t {
    none,
    noRoom,        // not 1 kbps of video fits beside the audio and the containers
    overFileLimit  // a film does not fit its file's limit with 1 kbps of video
};

struct BudgetAnswer {
    BudgetProblem problem = BudgetProblem::none;
    std::size_t film = 0;           // the film a problem is of
    WideUnsigned needBytes;         // what a problem's films need without their video
    std::vector<FilmShare> shares;  // a film each, in their order
};

BudgetAnswer shareBudget(const Budget& budget, std::span<const BudgetFilm> films);

// The bytes of the film's file at `videoBitsPerSecond`: its bits over 8 rounded up, and the
// bytes its container adds for them.
WideUnsigned filmBytes(const BudgetFilm& film, const ExactFraction& videoBitsPerSecond);

}  // namespace bitrate
