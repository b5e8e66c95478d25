#include "calculator/encode_to_size.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "base/shell_quote.h"
#include "base/shell_words.h"
#include "calculator/encode_progress.h"
#include "platform/child_process.h"
#include "platform/operating_system.h"
#include "platform/signals.h"
#include "platform/take_overs.h"

namespace bitrate {
namespace {

constexpr std::int64_t nanosecondsPerMillisecond = 1'000'000;
// The progress line is drawn at most ten times a second.
constexpr std::int64_t redrawNanoseconds = 100 * nanosecondsPerMillisecond;
// How long an encoder asked to end may take before it is killed.
constexpr int endingGraceMilliseconds = 2000;
// How much of the encoder's standard error is kept, and how many of its last lines a
// failure shows.
constexpr std::size_t keptErrorBytes = 16384;
constexpr int shownErrorLines = 10;
// Where libxvid's second pass copies the statistics, whatever the run asks.
constexpr std::string_view xvidFolder = "/tmp";
constexpr std::string_view xvidPrefix = "xvidff.";

// The line of the pass under way, on the terminal of standard error.
struct ProgressDisplay {
    int fd = -1;  // -1: nothing shown
    int columns = 80;
    std::int64_t drawnAt = 0;
    bool open = false;    // a line is on the terminal, the cursor at its end
    bool behind = false;  // a report came that is not drawn yet
    std::size_t shownLength = 0;
    ProgressLine line;
};

struct EncodeSession {
    EncodeSession(const SystemCalls& calls, const EncodeJob& encodeJob, EncodeSettings checked)
        : sys(calls), job(encodeJob), settings(std::move(checked)) {}
    SystemCalls sys;
    const EncodeJob& job;
    EncodeSettings settings;
    char** environment = nullptr;
    std::string ffmpeg;
    std::string folder;                    // the statistics' own, empty until made
    std::string stats;                     // the encoder's prefix in it
    std::vector<std::string> temporaries;  // outputs of this run still on disk
    std::vector<std::string> xvidBefore;   // libxvid's copies that were there before a pass
    ChildProcess child;
    std::string encoderErrors;
    ProgressDisplay display;
    std::string kept;  // what the ending leaves: OUT, or the try a message names
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exists(const SystemCalls& sys, const std::string& path) {
    struct stat status {};
    return sys.fileStatus(path.c_str(), &status) == 0;
}

// ---- The progress line.

int terminalColumns(const SystemCalls& sys, int fd) {
    winsize size{};
    if (sys.getWindowSize(fd, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void writeText(const SystemCalls& sys, int fd, std::string_view text) {
    writeAll(sys, fd, text.data(), text.size());
}

// Redraws the line in place: back to its start, the text, blanks over what is left of the
// longer line before (no escape sequence, so that any terminal shows it).
void drawProgress(EncodeSession& session, bool now) {
    ProgressDisplay& display = session.display;
    if (display.fd < 0) return;
    const std::int64_t time = session.sys.monotonicNanoseconds();
    if (!now && display.open && time - display.drawnAt < redrawNanoseconds) {
        display.behind = true;
        return;
    }
    display.drawnAt = time;
    display.behind = false;
    const std::string text = progressLineText(display.line, display.columns);
    std::string bytes = "\r" + text;
    if (display.shownLength > text.size()) bytes.append(display.shownLength - text.size(), ' ');
    writeText(session.sys, display.fd, bytes);
    display.shownLength = text.size();
    display.open = true;
}

// Ends the line, so that what comes next (the shell's prompt, a message) has its own.
void closeProgressLine(EncodeSession& session) {
    ProgressDisplay& display = session.display;
    if (!display.open) return;
    writeText(session.sys, display.fd, "\n");
    display.open = false;
    display.shownLength = 0;
}

// ---- What the run leaves behind: nothing but OUT, or the try a message names.

void removeFolderContents(EncodeSession& session) {
    if (session.folder.empty()) return;
    std::vector<std::string> names;
    session.sys.listFolder(
        session.folder.c_str(),
        [](void* list, const char* name) {
            static_cast<std::vector<std::string>*>(list)->push_back(name);
        },
        &names);
    for (const std::string& name : names) {
        session.sys.removeFile((session.folder + "/" + name).c_str());
    }
    session.sys.removeFolder(session.folder.c_str());
    session.folder.clear();
}

std::vector<std::string> xvidCopies(const SystemCalls& sys) {
    std::vector<std::string> names;
    sys.listFolder(
        std::string(xvidFolder).c_str(),
        [](void* list, const char* name) {
            if (std::string_view(name).starts_with(xvidPrefix)) {
                static_cast<std::vector<std::string>*>(list)->push_back(name);
            }
        },
        &names);
    return names;
}

std::string fileContents(const SystemCalls& sys, const std::string& path) {
    std::string contents;
    const int fd = openRetrying(sys, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return contents;
    char buffer[8192];
    for (ssize_t got; (got = readRetrying(sys, fd, buffer, sizeof buffer)) > 0;) {
        contents.append(buffer, std::size_t(got));
    }
    sys.close(fd);
    return contents;
}

// libxvid's second pass copies the statistics into a file of its own in /tmp, and removes
// it only when it ends in order. A copy that came during this run's pass and holds exactly
// this run's statistics is this run's: another run's, made at the same time, holds its own.
void removeXvidCopies(EncodeSession& session) {
    if (session.settings.codec != VideoCodec::xvid || session.stats.empty()) return;
    const std::string ours =
        fileContents(session.sys, statsFileName(session.settings, session.stats));
    for (const std::string& name : xvidCopies(session.sys)) {
        if (std::find(session.xvidBefore.begin(), session.xvidBefore.end(), name) !=
            session.xvidBefore.end()) {
            continue;
        }
        const std::string path = std::string(xvidFolder) + "/" + name;
        if (!ours.empty() && fileContents(session.sys, path) == ours) {
            session.sys.removeFile(path.c_str());
        }
    }
}

void forgetTemporary(EncodeSession& session, const std::string& path) {
    std::erase(session.temporaries, path);
}

void removeTemporary(EncodeSession& session, const std::string& path) {
    session.sys.removeFile(path.c_str());
    forgetTemporary(session, path);
}

// Everything the run made but `kept`.
void removeWhatTheRunMade(EncodeSession& session, const std::string& kept = {}) {
    removeXvidCopies(session);
    removeFolderContents(session);
    const std::vector<std::string> made = session.temporaries;
    for (const std::string& path : made) {
        if (path != kept) removeTemporary(session, path);
    }
}

// ---- The encoder as a take-over of the run: every ending gives it back.

// At every ending, the normal one and one by a signal alike: the encoder's whole group
// ended where one runs, everything the run made removed but what the outcome keeps, the
// progress line ended.
void giveBackEncoder(SystemCalls& sys, void* context) {
    EncodeSession& session = *static_cast<EncodeSession*>(context);
    endChild(sys, session.child, endingGraceMilliseconds);
    removeWhatTheRunMade(session, session.kept);
    closeProgressLine(session);
}

// Ctrl+Z: the encoder stops with the program, and the shell gets a line of its own.
bool suspendEncoder(SystemCalls& sys, void* context) {
    EncodeSession& session = *static_cast<EncodeSession*>(context);
    if (session.child.pid > 0) sys.signalGroup(session.child.pid, SIGSTOP);
    closeProgressLine(session);
    return true;
}

// After a continue or a resize: the encoder goes on, the line is drawn again at the
// terminal's width.
void resumeEncoder(SystemCalls& sys, void* context, bool) {
    EncodeSession& session = *static_cast<EncodeSession*>(context);
    if (session.child.pid > 0) sys.signalGroup(session.child.pid, SIGCONT);
    if (session.display.fd < 0) return;
    session.display.columns = terminalColumns(sys, session.display.fd);
    if (session.child.pid > 0) drawProgress(session, true);
}

constexpr Guard encoderGuard = {giveBackEncoder, suspendEncoder, resumeEncoder};

// ---- The passes.

std::string temporaryFolderBase(char** environment) {
    const char* base = environmentValue(environment, "TMPDIR");
    // x265 takes its statistics' name among parameters that ':' separates.
    if (base == nullptr || base[0] != '/' || std::strchr(base, ':') != nullptr) return "/tmp";
    return base;
}

bool makeWorkFolder(EncodeSession& session) {
    std::string path = temporaryFolderBase(session.environment) + "/bitrate-XXXXXX";
    if (session.sys.makeTemporaryFolder(path.data()) != 0) return false;
    session.folder = path;
    session.stats = path + "/stats";
    return true;
}

// A new file beside OUT, `.NAME.XXXXXX.EXT`, of this run's own (created, never an existing
// one), so that OUT never holds half a file.
std::string makeTemporaryOutput(EncodeSession& session) {
    const std::string& output = session.job.output;
    std::string name = nameOf(output);
    std::string extension;
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        extension = name.substr(dot);
        name.resize(dot);
    }
    constexpr std::string_view letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Only a start: O_EXCL is what makes the name this run's own.
    std::uint64_t seed = std::uint64_t(session.sys.monotonicNanoseconds()) ^
                         std::uint64_t(reinterpret_cast<std::uintptr_t>(&session));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string unique;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            unique += letters[(seed >> 33) % letters.size()];
        }
        const std::string folder = folderOf(output);
        std::string path;
        if (folder != "." || output.find('/') != std::string::npos) {
            path.append(folder).append(folder == "/" ? "" : "/");
        }
        path.append(".").append(name).append(".").append(unique).append(extension);
        const int fd =
            openRetrying(session.sys, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            session.sys.close(fd);
            session.temporaries.push_back(path);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

// The encoder's options that only a watched run has: its reports on descriptor 3, ten a
// second, its own statistics line and everything but its errors left out.
std::vector<std::string> watchedArguments(std::vector<std::string> words) {
    words.insert(words.begin() + 1,
                 {"-loglevel", "error", "-nostats", "-progress", "pipe:3", "-stats_period", "0.1"});
    return words;
}

// The last `count` lines of what the encoder wrote, without the last line end; a control
// byte in them (from a file name the encoder echoes) shown as '?', so that the message cannot
// drive the terminal.
std::string lastLines(const std::string& text, int count) {
    std::size_t start = text.size();
    if (start > 0 && text[start - 1] == '\n') --start;
    for (int i = 0; i < count && start > 0; ++i) {
        start = text.rfind('\n', start - 1);
        if (start == std::string::npos) {
            start = 0;
            break;
        }
    }
    std::string lines = text.substr(start == 0 ? 0 : start + 1);
    if (!lines.empty() && lines.back() == '\n') lines.pop_back();
    for (char& c : lines) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) c = '?';
    }
    return lines;
}

std::string describeEnding(const ChildEnding& ending) {
    if (ending.exited) return "exit status " + std::to_string(ending.code);
    if (ending.signal != 0) return "killed by signal " + std::to_string(ending.signal);
    return "an ending that could not be read";
}

// Runs one pass; the failure's message, or empty when it succeeded.
std::string runPass(EncodeSession& session, int pass, int attempt, const std::string& output,
                    std::int64_t rate) {
    PassPaths paths{session.job.input, output, session.stats, true};
    const std::vector<std::string> words =
        watchedArguments(passArguments(session.settings, paths, pass, rate));
    session.encoderErrors.clear();
    session.display.line = {pass, attempt, session.job.facts.durationSeconds, {}};
    if (pass == 2) session.xvidBefore = xvidCopies(session.sys);
    drawProgress(session, true);
    if (!startChild(session.sys, session.ffmpeg, words, session.environment, session.child)) {
        closeProgressLine(session);
        return "cannot start " + quotedValue(session.ffmpeg) + ": " + std::strerror(errno);
    }
    ProgressReader reader;
    ChildWatch watch;
    watch.reports = [&](std::string_view bytes) {
        ProgressReport report;
        bool complete = false;
        while (readProgress(reader, bytes, report)) {
            session.display.line.report = report;
            complete = report.ended;
        }
        drawProgress(session, complete);
    };
    // A report held back by the limit of ten a second is drawn when its time comes.
    watch.longestWait = [&] {
        if (!session.display.behind) return -1;
        return millisecondsUntil(session.sys, session.display.drawnAt + redrawNanoseconds);
    };
    watch.waited = [&] {
        if (session.display.behind) drawProgress(session, true);
    };
    watch.errors = [&](std::string_view bytes) {
        keepTail(session.encoderErrors, bytes, keptErrorBytes);
    };
    const ChildEnding ending = watchChild(session.sys, session.child, watch);
    if (pass == 2) removeXvidCopies(session);
    closeProgressLine(session);
    if (ending.exited && ending.code == 0) return {};
    std::string message =
        "ffmpeg failed in pass " + std::to_string(pass) + " (" + describeEnding(ending) + ")";
    const std::string lines = lastLines(session.encoderErrors, shownErrorLines);
    return lines.empty() ? message : message + "; its last lines:\n" + lines;
}

// A line for each try, one below the other.
std::string tryLines(const std::vector<EncodeTry>& tries, std::int64_t sizeBytes,
                     std::optional<std::size_t> kept) {
    std::string text;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        const EncodeTry& t = tries[i];
        text += "  try " + std::to_string(i + 1) + ": video " +
                std::to_string(t.videoBitsPerSecond) + " bits per second, " +
                std::to_string(t.sizeBytes) + " bytes";
        if (t.sizeBytes > sizeBytes) text += ", over the size";
        if (kept && *kept == i) text += ", kept";
        if (i + 1 < tries.size()) text += "\n";
    }
    return text;
}

std::string shareText(std::int64_t got, std::int64_t asked) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100.0 * double(got) / double(asked));
    return text;
}

EncodeOutcome failed(int status, std::string message) {
    EncodeOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

// Pass 1, then the second passes the fit rule asks for; the outcome names what is kept.
EncodeOutcome encodePasses(EncodeSession& session) {
    const EncodeJob& job = session.job;
    if (!makeWorkFolder(session)) {
        return failed(
            1, "cannot make a folder for the statistics: " + std::string(std::strerror(errno)));
    }
    const std::int64_t firstRate =
        firstTryRate(session.settings.codec, job.request.videoBitsPerSecond);
    if (std::string failure = runPass(session, 1, 1, "/dev/null", firstRate); !failure.empty()) {
        return failed(1, failure);
    }
    const SizeTarget target{
        job.sizeBytes, audioBytes(session.settings, job.facts.durationSeconds) + job.overheadBytes};
    EncodeOutcome outcome;
    std::vector<std::string> outputs;
    for (std::optional<std::int64_t> rate = firstRate; rate;
         rate = nextTryRate(target, outcome.tries)) {
        const std::string output = makeTemporaryOutput(session);
        if (output.empty()) {
            return failed(1, "cannot make a file beside " + quotedValue(job.output) + ": " +
                                 std::strerror(errno));
        }
        const int attempt = int(outcome.tries.size()) + 1;
        if (std::string failure = runPass(session, 2, attempt, output, *rate); !failure.empty()) {
            return failed(1, failure);
        }
        struct stat status {};
        if (session.sys.fileStatus(output.c_str(), &status) != 0) {
            return failed(
                1, "cannot read the size of " + quotedValue(output) + ": " + std::strerror(errno));
        }
        outcome.tries.push_back({*rate, std::int64_t(status.st_size)});
        outputs.push_back(output);
        // Only the largest try that fits so far, and the last, stay on disk.
        const std::optional<std::size_t> best = keptTry(target, outcome.tries);
        for (std::size_t i = 0; i + 1 < outputs.size(); ++i) {
            if (!best || *best != i) removeTemporary(session, outputs[i]);
        }
    }
    const std::optional<std::size_t> kept = keptTry(target, outcome.tries);
    if (!kept) {
        outcome.status = 1;
        outcome.keptPath = outputs.back();
        forgetTemporary(session, outcome.keptPath);
        outcome.message = "no try fitted into " + std::to_string(job.sizeBytes) +
                          " bytes; the last is kept as " + quotedValue(outcome.keptPath) + "\n" +
                          tryLines(outcome.tries, job.sizeBytes, kept);
        return outcome;
    }
    const std::string& best = outputs[*kept];
    if (session.sys.renameFile(best.c_str(), job.output.c_str(), job.overwrite) != 0) {
        const int error = errno;
        outcome.status = 1;
        outcome.keptPath = best;
        forgetTemporary(session, best);
        outcome.message =
            error == EEXIST
                ? quotedValue(job.output) + " appeared while encoding; the file is kept as " +
                      quotedValue(best)
                : "cannot rename " + quotedValue(best) + " to " + quotedValue(job.output) + ": " +
                      std::strerror(error) + "; it is kept";
        outcome.message += "\n" + tryLines(outcome.tries, job.sizeBytes, kept);
        return outcome;
    }
    forgetTemporary(session, best);
    outcome.keptPath = job.output;
    outcome.message =
        quotedValue(job.output) + ": " + std::to_string(outcome.tries[*kept].sizeBytes) +
        " bytes, " + shareText(outcome.tries[*kept].sizeBytes, job.sizeBytes) + " of " +
        std::to_string(job.sizeBytes) + "\n" + tryLines(outcome.tries, job.sizeBytes, kept);
    return outcome;
}

// The commands a user can run by hand for the same file: the statistics beside OUT, the
// output written to OUT itself.
EncodeOutcome dryRun(const EncodeJob& job, const EncodeSettings& settings, const SystemCalls& sys,
                     int outputFd) {
    const std::string folder = folderOf(job.output);
    const std::string stats =
        (job.output.find('/') == std::string::npos ? std::string() : folder + "/") + "." +
        nameOf(job.output) + ".stats";
    if (settings.codec == VideoCodec::x265 && stats.find(':') != std::string::npos) {
        return failed(2, "x265 cannot take statistics in a folder whose name holds ':'");
    }
    const PassPaths paths{job.input, job.output, stats, job.overwrite};
    const std::int64_t rate = firstTryRate(settings.codec, job.request.videoBitsPerSecond);
    const std::string text = commandLineText(passArguments(settings, paths, 1, rate)) + "\n" +
                             commandLineText(passArguments(settings, paths, 2, rate)) + "\n";
    if (writeAll(sys, outputFd, text.data(), text.size()) < 0) {
        return failed(1, "cannot write standard output: " + std::string(std::strerror(errno)));
    }
    return {};
}

}  // namespace

std::int64_t audioBytes(const EncodeSettings& settings, double durationSeconds) {
    std::int64_t bitsPerSecond = 0;
    for (const AudioPlan& audio : settings.audio) bitsPerSecond += audio.bitsPerSecond;
    return std::int64_t(std::ceil(double(bitsPerSecond) * durationSeconds / 8));
}

EncodeOutcome encodeToSize(const EncodeJob& job, const SystemCalls& sys, char** environment,
                           int outputFd, int errorFd) {
    EncodeRequest request = job.request;
    request.output = job.output;
    PlanOutcome plan = planEncode(request, job.facts);
    if (plan.status != 0) return failed(plan.status, plan.message);
    if (!job.overwrite && exists(sys, job.output)) {
        return failed(1, quotedValue(job.output) + " exists; --overwrite replaces it");
    }
    if (job.dryRun) return dryRun(job, plan.settings, sys, outputFd);
    EncodeSession session(sys, job, std::move(plan.settings));
    session.environment = environment;
    session.ffmpeg = findProgram(sys, environment, "ffmpeg");
    if (session.ffmpeg.empty()) {
        return failed(1, "ffmpeg is not on PATH: install Debian's package ffmpeg");
    }
    const bool shown = job.progress == ProgressChoice::shown ||
                       (job.progress == ProgressChoice::automatic && sys.isTerminal(errorFd) == 1);
    if (shown) {
        session.display.fd = errorFd;
        session.display.columns = terminalColumns(sys, errorFd);
    }
    // The signals, then the encoder: an ending gives back the encoder first.
    TakeOverStack takeOvers(session.sys);
    SavedSignalHandlers signals;
    takeOverSignals(takeOvers, signals, DispositionsAtEnd::putBack);
    holdTakeOver(takeOvers, {&encoderGuard, &session, {}});
    EncodeOutcome outcome;
    try {
        outcome = encodePasses(session);
    } catch (...) {
        handBack(takeOvers);
        throw;
    }
    session.kept = outcome.keptPath;
    handBack(takeOvers);
    return outcome;
}

}  // namespace bitrate
