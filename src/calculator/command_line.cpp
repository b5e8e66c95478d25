/*
 * Turns argv into a CommandLine in two passes. The scan by getopt_long stores each option's text
 * in the request, checking at once the container, codec, preset, format and scale; then the
 * operands fill the values that are still open and the combinations are checked. The take
 * functions for operands and encoding return the text of a problem, empty when there is none, and
 * the first one found ends the reading with a refusal. getopt's globals (optind, optarg, optopt)
 * carry the scan's state, so one reading has to end before another starts.
 */
#include "calculator/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/shell_quote.h"
#include "calculator/container_overhead.h"
#include "platform/diagnostic.h"

namespace bitrate {
namespace {

// The containers, codecs, presets and formats are written out by hand here, while the refusals
// build their lists from tables. A name added to a table needs adding to this text too.
constexpr std::string_view helpText =
    "Usage: bitrate [OPTION]...\n"
    "  or:  bitrate [OPTION]... TIME AUDIO SIZE\n"
    "  or:  bitrate [OPTION]... --video=KBPS TIME AUDIO\n"
    "  or:  bitrate [OPTION]... -i FILE [-i FILE]... SIZE\n"
    "  or:  bitrate [OPTION]... -i FILE [-i FILE]... --video=KBPS\n"
    "  or:  bitrate [OPTION]... -i FILE -o OUT SIZE\n"
    "  or:  bitrate [OPTION]... --batch [FILE]\n"
    "Work out the video bit rate to give the encoder from a film's running time, its\n"
    "audio bit rate and the wanted file size.\n"
    "\n"
    "With no argument the dialogue runs on the terminal. When standard input is not\n"
    "a terminal, its lines are the answers; when standard output is not one, the\n"
    "dialogue is written there, each line ended by CR LF. The result stays for five\n"
    "seconds, or until a key is pressed on the terminal.\n"
    "\n"
    "With the three values the answer is printed at once, the video bit rate in\n"
    "whole kilobits per second, and the terminal is left alone:\n"
    "  TIME   [[H:]M:]S, or NhNmNs with any of the parts (1h30m, 90m, 5400s);\n"
    "         a plain number is seconds\n"
    "  AUDIO  kilobits per second; several tracks as a comma list (128,192)\n"
    "  SIZE   megabytes of 1024 x 1024 bytes; or a number with a unit: K, M, G,\n"
    "         T or KiB, MiB, GiB, TiB (powers of 1024), kB, MB, GB, TB (powers\n"
    "         of 1000), B (bytes); or a medium: cd74, cd80, dvd5, dvd9, bd25, bd50\n"
    "Each number in them is written as in the dialogue: 90, 1.5, 1E3, &HFF.\n"
    "The answer's kilobits are those of the audio: 1024 bits, as in the dialogue.\n"
    "Encoders read k as 1000 bits, so that this figure given to them as it is\n"
    "leaves 2.4 % of the room unused: --si answers in their unit.\n"
    "\n"
    "With -i the running time, the audio and the frame come from each film's file\n"
    "(read through FFmpeg's libavformat), or from -t, -a, --frame and --fps where\n"
    "they are given. The films share SIZE: the answer is the one rate at which\n"
    "they all fit in it; csv and json give a row a film.\n"
    "\n"
    "With -o the film of the one -i is encoded to OUT by FFmpeg's two passes (the\n"
    "ffmpeg program on PATH), at the rate that fills SIZE in the container of OUT's\n"
    "extension (.mkv, .webm, .mp4, .avi), its audio encoded again at -a's rate\n"
    "(each stream at its own without -a); the file is checked, encoded again while\n"
    "it is over SIZE, and becomes OUT only once it fits.\n"
    "\n"
    "  -i, --input=FILE        a film's file; repeatable\n"
    "  -t, --time=TIME         the running time, in place of the operand\n"
    "  -a, --audio=AUDIO       an audio bit rate; repeatable, all are summed\n"
    "  -s, --size=SIZE         the wanted file size, in place of the operand\n"
    "      --overhead=N%       the share of the size kept for the container,\n"
    "      --overhead=SIZE     or the size kept for it\n"
    "      --reserve=SIZE      a size kept for other files; repeatable\n"
    "      --reserve-file=PATH  the size of a file kept; repeatable\n"
    "      --container=NAME    count the bytes the container adds: avi, mkv, webm,\n"
    "                          mp4 or none (the default); without -i it needs --fps;\n"
    "                          with -o, the format OUT is written in\n"
    "      --max-file=SIZE     no file of the films given by -i larger than SIZE:\n"
    "                          one the shared rate would take past it gets the\n"
    "                          rate that fills it, the others share what it leaves\n"
    "      --si                decimal units wherever none is written: kilobits of\n"
    "                          1000 bits for the audio and the answer, megabytes\n"
    "                          of 1000 x 1000 bytes for a size\n"
    "      --frame=WxH         with --fps, also the bits per pixel and frame\n"
    "      --fps=RATE          frames a second: 25, 23.976, 24000/1001\n"
    "      --video=KBPS        answer the file size this video rate needs instead,\n"
    "                          rounded up, with two decimals\n"
    "      --size-unit=UNIT    its unit: a SIZE unit (default MiB, MB with --si)\n"
    "      --batch             answer each row TIME,AUDIO,SIZE[,NAME] of FILE, or\n"
    "                          of standard input when FILE is absent or -; a\n"
    "                          first row of time, audio, size, name names them\n"
    "      --format=FORMAT     text, csv or json (default: text for one answer, csv\n"
    "                          for a batch)\n"
    "  -o, --output=OUT        encode the film of -i to OUT\n"
    "      --codec=CODEC       x264, x265, vp9, av1 or xvid (default x264)\n"
    "      --preset=PRESET     fast, medium or slow (default medium)\n"
    "      --scale=WxH         the frame encoded; -2xH keeps the shape (H even)\n"
    "      --audio-copy        copy the audio as it is\n"
    "      --dry-run           print the two commands of the first try, run nothing\n"
    "      --overwrite         replace an existing OUT\n"
    "      --force             encode even at a rate the frame cannot carry\n"
    "      --progress          a line a pass on standard error (the default on a\n"
    "      --no-progress       terminal), or none\n"
    "  -h, --help              display this help and exit\n"
    "  -V, --version           output version information and exit\n"
    "\n"
    "The dialogue's units are 1024-based: a megabyte is 1024 x 1024 bytes and a\n"
    "kilobit 1024 bits.\n"
    "\n"
    "Environment:\n"
    "  NO87=            do the arithmetic in software; in the dialogue a value\n"
    "                   that is not blank is written first\n"
    "  BITRATE_PRINTER  file or device for printer echo (Alt+P), default /dev/lp0\n"
    "  TERM             terminal type, for its keys and cursor shapes\n"
    "  LC_ALL, LC_CTYPE, LANG\n"
    "                   a UTF-8 locale shows the PC's symbols as their glyphs,\n"
    "                   any other shows them as '?'\n"
    "\n"
    "Exit status: 0 after the result or an answer; 1 after a report, for no answer\n"
    "(an arithmetic fault, no room for the video, a batch row that failed, a file\n"
    "named that cannot be read or is no film, an encoder that failed, no try that\n"
    "fitted) or if standard output cannot be written; 2 for a command line not\n"
    "understood (a value that is not a number or cannot be a film's included, a\n"
    "codec or audio OUT's container cannot hold); 130 after a break; 128+N when\n"
    "signal N ended the run. An answer or a batch whose reader closes the pipe ends\n"
    "by SIGPIPE (141), or with 1 where SIGPIPE is ignored; the dialogue ends with 1.\n"
    "\n"
    "The manual: man bitrate\n";

// BITRATE_VERSION has to be a macro that expands to a string literal, because it is joined to its
// neighbours by literal concatenation.
constexpr std::string_view versionText =
    "bitrate " BITRATE_VERSION
    "\n"
    "Copyright (C) 2026 the bitrate developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::string_view tryHelp = "Try 'bitrate --help' for more information.\n";

// The options, for getopt_long. Those that are letters have the short form too; the codes
// of the long-only ones lie above the letters.
enum LongOnly : int {
    // 256 lies above any value of an unsigned char, so a long-only code cannot be mistaken for an
    // option letter, nor for the '?' and ':' that getopt_long returns on a problem. The
    // enumeration is unscoped so that its values serve directly as an option's int code and as
    // case labels.
    si = 256,
    overhead,
    reserve,
    reserveFile,
    frame,
    fps,
    video,
    sizeUnit,
    batch,
    format,
    largestFile,
    container,
    codec,
    preset,
    scale,
    audioCopy,
    dryRun,
    overwrite,
    force,
    progress,
    noProgress
};
// A letter followed by ':' requires an argument. A letter added here needs an entry in the table
// below as well, or the refusals cannot find its long name.
constexpr char shortOptions[] = ":hVi:t:a:s:o:";  // ':' first: a missing argument is told apart
// clang-format off
const option longOptions[] = {
    {"help",         no_argument,       nullptr, 'h'},
    {"version",      no_argument,       nullptr, 'V'},
    {"input",        required_argument, nullptr, 'i'},
    {"time",         required_argument, nullptr, 't'},
    {"audio",        required_argument, nullptr, 'a'},
    {"size",         required_argument, nullptr, 's'},
    {"si",           no_argument,       nullptr, si},
    {"overhead",     required_argument, nullptr, overhead},
    {"reserve",      required_argument, nullptr, reserve},
    {"reserve-file", required_argument, nullptr, reserveFile},
    {"frame",        required_argument, nullptr, frame},
    {"fps",          required_argument, nullptr, fps},
    {"video",        required_argument, nullptr, video},
    {"size-unit",    required_argument, nullptr, sizeUnit},
    {"batch",        no_argument,       nullptr, batch},
    {"format",       required_argument, nullptr, format},
    {"max-file",     required_argument, nullptr, largestFile},
    {"container",    required_argument, nullptr, container},
    {"output",       required_argument, nullptr, 'o'},
    {"codec",        required_argument, nullptr, codec},
    {"preset",       required_argument, nullptr, preset},
    {"scale",        required_argument, nullptr, scale},
    {"audio-copy",   no_argument,       nullptr, audioCopy},
    {"dry-run",      no_argument,       nullptr, dryRun},
    {"overwrite",    no_argument,       nullptr, overwrite},
    {"force",        no_argument,       nullptr, force},
    {"progress",     no_argument,       nullptr, progress},
    {"no-progress",  no_argument,       nullptr, noProgress},
    {nullptr,        0,                 nullptr, 0},
};
// clang-format on

const option* optionWithCode(int code) {
    // The entry with the null name ends this walk as well as getopt_long's own, so it has to stay
    // last in the table.
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        if (o->val == code) return o;
    }
    // Reached for a code that has no entry, such as an unknown short letter; callers test for null
    // before they use the name.
    return nullptr;
}

// A long option given as `--name[=value]`: its name part.
std::string_view longName(std::string_view argument) {
    // The argument must begin with "--": removing two characters from a shorter view is undefined.
    argument.remove_prefix(2);
    // Without '=', find gives npos and substr takes all the rest: "size=700" gives "size", "batch"
    // stays "batch".
    return argument.substr(0, argument.find('='));
}

// What getopt_long refused, in its own words (it is kept quiet so that the words go to
// `errorFd`): an unknown or ambiguous long option, an unknown short one, an argument missing
// or one given to an option that takes none.
std::string refusal(int answer, int code, std::string_view argument) {
    // rfind limited to position 0 is a test for a prefix; it does not search the rest of the
    // argument.
    const bool isLong = argument.rfind("--", 0) == 0;
    if (answer == ':') {
        const option* o = optionWithCode(code);
        // The name comes from the table, not from what was typed, so an abbreviation such as --ti
        // is reported in full as --time.
        if (isLong && o != nullptr)
            return "option '--" + std::string(o->name) + "' requires an argument";
        return "option requires an argument -- " +
               quotedValue(std::string(1, static_cast<char>(code)));
    }
    // getopt_long leaves optopt at 0 when a long name is unknown or ambiguous, as there is then no
    // single option whose code it could give.
    if (code == 0) {
        std::string possibilities;
        const std::string_view name = longName(argument);
        for (const option* o = longOptions; o->name != nullptr; ++o) {
            // Collects the names that begin with what was typed, the same rule by which
            // getopt_long accepts abbreviations. For --res=5 the name is "res", and both reserve
            // and reserve-file are collected.
            if (std::string_view(o->name).rfind(name, 0) == 0)
                possibilities += " '--" + std::string(o->name) + "'";
        }
        // Each candidate adds two quote marks, so more than two means at least two candidates:
        // --res gives four. A single candidate would have been accepted by getopt_long as an
        // abbreviation, so what remains below is a name that matches nothing.
        if (std::count(possibilities.begin(), possibilities.end(), '\'') > 2) {
            return "option " + quotedValue("--" + std::string(name)) +
                   " is ambiguous; possibilities:" + possibilities;
        }
        // The whole argument is quoted here, with its =value if it has one, unlike the ambiguous
        // case, which names the option alone.
        return "unrecognized option " + quotedValue(argument);
    }
    // A long option refused with a code was recognized, so its fault is a value it does not take,
    // as in --batch=3.
    if (isLong) {
        // The lookup can fail even though the argument is long. In a bundle such as -xh the scan
        // has not yet moved past the argument when x is refused, so `argument` is the one before
        // it, perhaps --batch. An unknown letter has no entry, and control falls through to the
        // message for short options.
        if (const option* o = optionWithCode(code)) {
            return "option '--" + std::string(o->name) + "' doesn't allow an argument";
        }
    }
    return "invalid option -- " + quotedValue(std::string(1, static_cast<char>(code)));
}

// "text, csv or json": the formats' names.
std::string formatNames() {
    std::string names;
    const std::span<const AnswerFormatEntry> formats = answerFormats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // The separator goes before a name, so none trails. With three names, i = 1 adds a comma,
        // and i = 2, where i + 1 equals the size, adds " or ". A table of one name gives that name
        // alone.
        if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
        names += formats[i].name;
    }
    return names;
}

// "avi, mkv, webm, mp4 or none": the containers' names.
std::string containerNames() {
    std::string names;
    // The list follows the table's order, so a container added there appears in the refusal with
    // no change here.
    const std::span<const ContainerName> containers = containerNamesTable();
    for (std::size_t i = 0; i < containers.size(); ++i) {
        if (i > 0) names += i + 1 == containers.size() ? " or " : ", ";
        names += containers[i].name;
    }
    return names;
}

// "x264, x265, vp9, av1 or xvid", "fast, medium or slow".
template <typename Value, std::size_t count>
std::string namesOf(const Value (&values)[count], std::string_view (*name)(Value)) {
    // The array is taken by reference so that its length is deduced as `count`; passed as a
    // pointer it would lose it. `name` is called once for each value, in the array's order.
    std::string names;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) names += i + 1 == count ? " or " : ", ";
        names += name(values[i]);
    }
    return names;
}

// The encoding's options stand with -o, which encodes the film of one file, as it is, to
// a size.
std::string takeEncoding(const AnswerRequest& request) {
    const EncodeOptions& encode = request.encode;
    // Without -o, the request is fine as long as no option of the encoding was noted during the
    // scan. The first one noted is named: --preset=fast --force is refused for --preset.
    if (!isGiven(encode.output)) {
        if (isGiven(encode.firstOption))
            return "--" + std::string(encode.firstOption) + " needs -o OUT";
        return {};
    }
    // From here on there is an output. A missing SIZE and a --batch are not looked at here: once
    // these checks pass there is exactly one input, so takeFiles runs next and refuses both.
    if (request.inputs.empty()) return "-o encodes a film's file: give -i FILE";
    if (request.inputs.size() > 1) return "-o encodes one film: give one -i";
    // The rate is what the encoding works out from the size, so a rate given beforehand would
    // leave SIZE without a use.
    if (isGiven(request.video)) return "-o encodes to a SIZE, not at --video's rate";
    if (isGiven(request.largestFile))
        return "--max-file shares a SIZE between films; -o encodes one";
    if (isGiven(request.time) || isGiven(request.frame) || isGiven(request.fps))
        return "-t, --frame and --fps replace a file's values in an answer; -o encodes the file "
               "as it is";
    // Audio that is copied keeps its own rate, so a rate from -a would contradict it. The audio is
    // a list and counts as given when it is not empty.
    if (encode.audioCopy && !request.audio.empty())
        return "--audio-copy copies the audio as it is: -a gives the rate it is encoded at";
    return {};
}

// A batch takes its values from its rows, and at most one operand: the file.
std::string takeBatchFile(AnswerRequest& request, const std::vector<std::string_view>& operands) {
    // These three come from options, since the operands have not been assigned yet. A batch would
    // otherwise have two sources for the same value.
    if (isGiven(request.time) || !request.audio.empty() || isGiven(request.size)) {
        return "--batch takes the time, audio and size from its rows";
    }
    // The second operand is the one named, because the first is taken as the batch's file.
    if (operands.size() > 1) return "extra operand " + quotedValue(operands[1]);
    // With no operand batchFile stays a null view, which isGiven tells apart from a name that was
    // typed.
    if (!operands.empty()) request.batchFile = operands[0];
    return {};
}

// The operands fill, in their order, the values that no option gave.
std::string takeFilmValues(AnswerRequest& request, const std::vector<std::string_view>& operands) {
    // With --video the size is what is asked for.
    bool timeGiven = isGiven(request.time), audioGiven = !request.audio.empty(),
         sizeGiven = isGiven(request.size) || isGiven(request.video);
    // Each operand goes to the first value still open, in the order time, audio, size. With -a 128
    // the operands 1:30:00 700 become time and size. With --video=1000 the size counts as filled,
    // so 1:30:00 128 is complete and a third operand is refused.
    for (const std::string_view operand : operands) {
        if (!timeGiven) {
            request.time = operand;
            timeGiven = true;
        } else if (!audioGiven) {
            // One operand holds the whole audio, several tracks being a comma list; a second audio
            // operand would be taken as the size.
            request.audio.push_back(operand);
            audioGiven = true;
        } else if (!sizeGiven) {
            request.size = operand;
            sizeGiven = true;
        } else {
            return "extra operand " + quotedValue(operand);
        }
    }
    // The flags are tested in the operands' order, so the message names the first value still
    // open: with one operand and no options, that is AUDIO.
    if (!timeGiven) return "missing TIME operand";
    if (!audioGiven) return "missing AUDIO operand";
    if (!sizeGiven) return "missing SIZE operand";
    // Both can be given here only through -s, because with --video no operand is ever stored as
    // the size.
    if (isGiven(request.size) && isGiven(request.video)) return "a SIZE and --video: give one";
    return {};
}

// Films from their files take at most one operand, the size they share, and the time and
// audio only as options that replace the files' own.
std::string takeFiles(AnswerRequest& request, const std::vector<std::string_view>& operands) {
    // takeOperands sends a request with inputs here even when --batch is set, so this is where the
    // pair is refused.
    if (request.batch)
        return "--batch takes its films from its rows, -i from their files: give one";
    // --video counts as the size here too, so with it even a single operand is an extra one.
    bool sizeGiven = isGiven(request.size) || isGiven(request.video);
    for (const std::string_view operand : operands) {
        // Time and audio are not accepted as operands beside -i: in -i film.mkv 1:30:00 700 the
        // first operand is stored as the size and 700 is refused.
        if (sizeGiven) return "extra operand " + quotedValue(operand);
        request.size = operand;
        sizeGiven = true;
    }
    if (!sizeGiven) return "missing SIZE operand";
    if (isGiven(request.size) && isGiven(request.video)) return "a SIZE and --video: give one";
    // The limit decides how a shared size is divided, and with --video there is no size to divide.
    if (isGiven(request.largestFile) && isGiven(request.video))
        return "--max-file limits the files a SIZE is shared by, not --video's";
    return {};
}

// The operands, then the options that need one another, for one answer and a batch alike.
std::string takeOperands(AnswerRequest& request, const std::vector<std::string_view>& operands) {
    // This check has to come first. An -o without -i would otherwise reach takeFilmValues or
    // takeBatchFile, which do not look at the output, and could pass as a request for a plain
    // answer.
    if (std::string problem = takeEncoding(request); !problem.empty()) return problem;
    const bool files = !request.inputs.empty();
    // Inputs are tested before the batch flag, so that -i together with --batch reaches the
    // function that refuses the pair.
    std::string problem = files           ? takeFiles(request, operands)
                          : request.batch ? takeBatchFile(request, operands)
                                          : takeFilmValues(request, operands);
    if (!problem.empty()) return problem;
    // The unit is that of the size --video asks for. This holds for files, batches and single
    // films, so it is checked before the files return.
    if (isGiven(request.sizeUnit) && !isGiven(request.video)) return "--size-unit needs --video";
    // With files, --frame or --fps may stand alone, since each replaces one value of the file's
    // own; the pairing rules below would wrongly refuse that.
    if (files) return {};
    // Without a file, the frame is for the bits per pixel, and the rate for them and for a
    // container's frames.
    const bool inContainer = isGiven(request.container) && request.container != "none";
    // A frame always needs a rate, but a rate may come without a frame when a container is
    // counted: --container=mkv --fps=25 passes, while --fps=25 alone, or with --container=none, is
    // refused.
    if (isGiven(request.frame) && !isGiven(request.fps)) return "--frame and --fps go together";
    if (isGiven(request.fps) && !isGiven(request.frame) && !inContainer)
        return "--frame and --fps go together";
    // No file is there to give the rate, and the container's bytes depend on the number of frames.
    if (inContainer && !isGiven(request.fps))
        return "--container needs the frame rate: -i FILE, or --fps";
    if (isGiven(request.largestFile)) return "--max-file limits the files of -i: give -i FILE";
    return {};
}

// The request is left empty: for an ended line the status is all that counts.
CommandLine ended(int status) { return {CommandAction::ended, status, {}}; }

// An option of the encoding, noted for the refusal of one given without -o.
void noteEncodingOption(EncodeOptions& encode, int code) {
    // Later options leave the first one in place, so that the refusal names the option typed
    // first.
    if (isGiven(encode.firstOption)) return;
    // The name is a literal of the static table, so the view stays valid after the scan.
    if (const option* o = optionWithCode(code)) encode.firstOption = o->name;
}

// The encoding's options that take no value.
void takeEncodingSwitch(EncodeOptions& encode, int code) {
    // The caller passes the six codes of the valueless encoding options. --no-progress is the one
    // left to `default`, so a new switch needs a case of its own or it would hide the progress.
    // When both --progress and --no-progress are given, the later one wins.
    noteEncodingOption(encode, code);
    switch (code) {
        case audioCopy: encode.audioCopy = true; break;
        case dryRun: encode.dryRun = true; break;
        case overwrite: encode.overwrite = true; break;
        case force: encode.force = true; break;
        case progress: encode.progress = ProgressChoice::shown; break;
        default: encode.progress = ProgressChoice::hidden; break;
    }
}

// Lets readCommandLine write a refusal and return its result in a single statement.
CommandLine refused(const SystemCalls& sys, int errorFd, std::string_view message) {
    return ended(refuseCommandLine(sys, errorFd, message));
}

}  // namespace

int refuseCommandLine(const SystemCalls& sys, int errorFd, std::string_view message) {
    // The message goes before the hint. Neither write's result is looked at, so the status is that
    // of bad usage even when standard error cannot be written.
    writeDiagnostic(sys, errorFd, message);
    writeAll(sys, errorFd, tryHelp.data(), tryHelp.size());
    return exitStatusBadUsage;
}

int writeAnswerText(const SystemCalls& sys, std::string_view text, int outputFd, int errorFd) {
    // A negative result means that the write failed. errno is then read straight away, before
    // another call can change it.
    if (writeAll(sys, outputFd, text.data(), text.size()) >= 0) return 0;
    writeOutputFailure(sys, errorFd, errno);
    return exitStatusWriteFailed;
}

CommandLine readCommandLine(int argc, const char* const* argv, const SystemCalls& sys, int outputFd,
                            int errorFd) {
    // The default CommandLine asks for the dialogue. `<=` also covers an argc of 0, where there is
    // no program name. An option alone does not lead here: --si by itself goes on and is refused
    // for its missing TIME.
    if (argc <= 1) return {};
    // getopt_long moves the operands behind the options: it works on a copy of the list.
    std::vector<char*> arguments;
    // One place more than argc, for the closing null. The vector copies the pointers and not the
    // characters, so the views in the request stay valid once it is destroyed.
    arguments.reserve(static_cast<std::size_t>(argc) + 1);
    // getopt_long wants pointers to non-const char, but it reorders the pointers and does not
    // write to the characters.
    for (int i = 0; i < argc; ++i) arguments.push_back(const_cast<char*>(argv[i]));
    arguments.push_back(nullptr);
    opterr = 0;
    // Zero rather than 1 makes getopt drop its place inside a bundle as well. A reading that
    // returned at the h of -hV would otherwise leave V to be met by the next one.
    optind = 0;  // a fresh scan, also when called again
    // From here on the line is presumed to ask for an answer; help, version and the refusals
    // return a fresh CommandLine and drop what was gathered.
    CommandLine line{CommandAction::answer, 0, {}};
    AnswerRequest& request = line.request;
    for (;;) {
        const int answer = getopt_long(argc, arguments.data(), shortOptions, longOptions, nullptr);
        if (answer == -1) break;
        switch (answer) {
            // Returns at once, so the order counts: --help --bogus prints the help, while --bogus
            // --help is refused. The status is not 0 if the text cannot be written.
            case 'h': return ended(writeAnswerText(sys, helpText, outputFd, errorFd));
            case 'V': return ended(writeAnswerText(sys, versionText, outputFd, errorFd));
            case 'i': request.inputs.emplace_back(optarg); break;
            // A repeated option with a single value replaces the earlier one: -t 90 -t 100 leaves
            // 100. Inputs, audio, reserves and reserve files are appended to instead.
            case 't': request.time = optarg; break;
            case 'a': request.audio.emplace_back(optarg); break;
            case 's': request.size = optarg; break;
            case si: request.si = true; break;
            case overhead: request.overhead = optarg; break;
            case reserve: request.reserves.emplace_back(optarg); break;
            case reserveFile: request.reserveFiles.emplace_back(optarg); break;
            case frame: request.frame = optarg; break;
            case fps: request.fps = optarg; break;
            case video: request.video = optarg; break;
            case sizeUnit: request.sizeUnit = optarg; break;
            case batch: request.batch = true; break;
            case largestFile: request.largestFile = optarg; break;
            case container:
                // The name is checked here but kept as text, which takeOperands later compares
                // with "none".
                if (containerNamed(optarg)) {
                    request.container = optarg;
                    break;
                }
                return refused(
                    sys, errorFd,
                    "invalid container " + quotedValue(optarg) + " (" + containerNames() + ")");
            // Not noted as an option of the encoding, because it is the one that the noted options
            // need.
            case 'o': request.encode.output = optarg; break;
            case codec:
                // Noting the option does not refuse it yet: -o may still follow, so takeEncoding
                // decides after the scan.
                noteEncodingOption(request.encode, answer);
                if (const std::optional<VideoCodec> named = videoCodecNamed(optarg)) {
                    request.encode.codec = *named;
                    break;
                }
                return refused(sys, errorFd,
                               "invalid codec " + quotedValue(optarg) + " (" +
                                   namesOf(videoCodecs, videoCodecName) + ")");
            case preset:
                noteEncodingOption(request.encode, answer);
                if (const std::optional<EncodePreset> named = encodePresetNamed(optarg)) {
                    request.encode.preset = *named;
                    break;
                }
                return refused(sys, errorFd,
                               "invalid preset " + quotedValue(optarg) + " (" +
                                   namesOf(encodePresets, presetName) + ")");
            case scale:
                noteEncodingOption(request.encode, answer);
                // The parsed scale is stored first and then tested; an empty optional means that
                // the text was not understood.
                request.encode.scale = scaleNamed(optarg);
                if (request.encode.scale) break;
                return refused(sys, errorFd,
                               "invalid scale " + quotedValue(optarg) +
                                   " (WxH or -2xH, each at most 16384, H even)");
            case audioCopy:
            case dryRun:
            case overwrite:
            case force:
            case progress:
            case noProgress: takeEncodingSwitch(request.encode, answer); break;
            case format:
                // A null entry means an unknown name. The format is stored as its value, so a
                // request without --format stays empty and leaves the choice of default open.
                if (const AnswerFormatEntry* entry = findAnswerFormat(optarg)) {
                    request.format = entry->format;
                    break;
                }
                return refused(
                    sys, errorFd,
                    "invalid format " + quotedValue(optarg) + " (" + formatNames() + ")");
            // Takes the ':' and '?' answers. The argument is looked up in the copy and not in
            // argv, since getopt_long may have moved operands and optind counts in the reordered
            // list.
            default: return refused(sys, errorFd, refusal(answer, optopt, arguments[optind - 1]));
        }
    }
    // Has to come before the operands are taken, which would report a missing TIME. With anything
    // after it, as in -- 90, argc is 3 and the rest are operands.
    if (argc == 2 && std::string_view(argv[1]) == "--") return {};  // the dialogue
    // After the scan the operands are at the end of the copy, from optind on. Stopping at argc
    // leaves out the closing null, from which no view may be built.
    const std::vector<std::string_view> operands(arguments.begin() + optind,
                                                 arguments.begin() + argc);
    // Holds any problem that takeOperands found, such as an extra operand or options that exclude
    // one another, and not just a missing value.
    const std::string missing = takeOperands(request, operands);
    if (!missing.empty()) return refused(sys, errorFd, missing);
    return line;
}

}  // namespace bitrate
