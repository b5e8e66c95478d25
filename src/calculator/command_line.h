#pragma once
// The command line, read as GNU programs read theirs. With no argument (or only `--`) the
// program runs its dialogue; `--help` and `--version` are answered on standard output; the
// film's values, as operands or options, ask for an answer, which the calculator gives; a
// command line not understood is refused on standard error, naming what was not understood
// and pointing to `--help`. All of it happens before the run frame takes the terminal over,
// so the command-line path never touches the terminal.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/answer_formats.h"
#include "calculator/encode_plan.h"
#include "calculator/encode_to_size.h"
#include "platform/system_calls.h"
#include "runtime/exit_status.h"

namespace bitrate {

// The values a command line gives for an answer, as typed: the calculator reads them. A
// value not given has no text at all (a null view); one given empty is refused later.
constexpr bool isGiven(std::string_view value) { return value.data() != nullptr; }

// -o: the film of the one -i encoded to OUT, FFmpeg's two passes at the rate that fills SIZE.
struct EncodeOptions {
    std::string_view output;  // OUT; not given: no encoding
    VideoCodec codec = VideoCodec::x264;
    EncodePreset preset = EncodePreset::medium;
    std::optional<ScaleTo> scale;
    bool audioCopy = false;
    bool dryRun = false;
    bool overwrite = false;
    bool force = false;
    ProgressChoice progress = ProgressChoice::automatic;
    std::string_view firstOption;  // the first of these options given, for its refusal
};

struct AnswerRequest {
    std::string_view time;
    std::vector<std::string_view> audio;  // each a comma list of tracks; all are summed
    std::string_view size;
    // The planning extras.
    std::string_view overhead;                   // N% of the size, or a size
    std::vector<std::string_view> reserves;      // sizes kept for other files
    std::vector<std::string_view> reserveFiles;  // files whose sizes are kept
    bool si = false;                             // kilobits of 1000 bits
    std::string_view frame, fps;                 // for the bits per pixel and frame
    std::string_view video;                      // the reverse question: the size for this rate
    std::string_view sizeUnit;                   // the unit of that size
    std::optional<AnswerFormat> format;          // none: text for one answer, CSV for a batch
    // Many films: each row of the file (standard input when absent or "-") gives the values.
    bool batch = false;
    std::string_view batchFile;
    // Films read from their files, which share the size; the time, audio, frame and rate
    // given beside them replace each file's own.
    std::vector<std::string_view> inputs;
    std::string_view largestFile;  // --max-file: the size no file may pass
    std::string_view container;    // its name: the bytes its container adds are counted
    EncodeOptions encode;
};

enum class CommandAction : std::uint8_t {
    runDialogue,  // no argument
    ended,        // answered (help, version) or refused: `status` is the exit status
    answer,       // `request` holds the values to answer for
};

struct CommandLine {
    CommandAction action = CommandAction::runDialogue;
    int status = 0;
    AnswerRequest request;
};

// Reads the command line; help and version are written on `outputFd`, a refusal on
// `errorFd`. The request's texts point into `argv`.
CommandLine readCommandLine(int argc, const char* const* argv, const SystemCalls& sys, int outputFd,
                            int errorFd);

// A command line not understood: `message` on `errorFd`, then the line that points to
// --help. Returns the exit status, 2.
int refuseCommandLine(const SystemCalls& sys, int errorFd, std::string_view message);

// Writes `text` on `outputFd`; when that fails, says so on `errorFd` and returns status 1.
int writeAnswerText(const SystemCalls& sys, std::string_view text, int outputFd, int errorFd);

}  // namespace bitrate
