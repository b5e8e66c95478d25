#pragma once
// Encoding a file to a size: FFmpeg's two passes at the video rate given, the output checked
// against the size and the second pass tried again by the fit rule, the progress on the
// terminal, and nothing of the run left behind: the statistics in a folder of the run's own,
// the output under a temporary name beside OUT until it is complete and fits. Ctrl+C,
// SIGTERM and SIGHUP end the encoder's whole process group and remove what the run made
// before the process ends by the signal; Ctrl+Z stops the encoder with the program.
#include <cstdint>
#include <string>
#include <vector>

#include "calculator/encode_plan.h"
#include "calculator/size_fit.h"
#include "platform/system_calls.h"

namespace bitrate {

enum class ProgressChoice : std::uint8_t { automatic, shown, hidden };  // automatic: on a terminal

struct EncodeJob {
    EncodeRequest request;
    EncodeFacts facts;
    std::string input;
    std::string output;
    std::int64_t sizeBytes = 0;      // the size asked
    std::int64_t overheadBytes = 0;  // the container's own bytes, as its model counts them
    bool overwrite = false;          // an existing OUT may be replaced
    bool dryRun = false;             // print the two commands, run nothing
    ProgressChoice progress = ProgressChoice::automatic;
};

struct EncodeOutcome {
    int status = 0;
    // The last word, bare (no program's name, no last line end; the tries a line each below
    // it); empty for a dry run.
    std::string message;
    std::vector<EncodeTry> tries;
    std::string keptPath;  // OUT, or the temporary name of a last try that did not fit
};

// Runs `job`: the dry run's commands go to `outputFd`, the progress line to `errorFd`.
// `environment` gives PATH and TMPDIR and is handed to the encoder.
EncodeOutcome encodeToSize(const EncodeJob& job, const SystemCalls& sys, char** environment,
                           int outputFd, int errorFd);

// The bytes of the audio of `settings` over the running time: the part of the size that
// a change of the video rate leaves as it is, with the container's own.
std::int64_t audioBytes(const EncodeSettings& settings, double durationSeconds);

}  // namespace bitrate
