/*
 * Scans the argument list with getopt_long and turns the outcome into either an exit status or no
 * value, which lets the program run. The first option recognised or refused ends the scan, so
 * "--help --bogus" prints the help while "--bogus --help" is refused. Answers and refusals go out
 * through the caller's system calls and descriptors. The wording of a refusal is rebuilt here from
 * what getopt_long leaves in its globals.
 */
#include "runtime/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bitrate {
namespace {

// The exit statuses named in this text repeat the constants of runtime/exit_status.h, so a change
// there has to be made here too.
constexpr std::string_view helpText =
    "Usage: bitrate [OPTION]...\n"
    "Ask for a film's running time, its audio bit rate and the wanted file size, and\n"
    "answer with the video bit rate to give the encoder.\n"
    "\n"
    "With no argument the dialogue runs on the terminal. When standard input is not\n"
    "a terminal, its lines are the answers; when standard output is not one, the\n"
    "dialogue is written there, each line ended by CR LF. The result stays for five\n"
    "seconds, or until a key is pressed on the terminal.\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "\n"
    "The dialogue's units are 1024-based: a megabyte is 1024 x 1024 bytes and a\n"
    "kilobit 1024 bits.\n"
    "\n"
    "Environment:\n"
    "  NO87=            do the arithmetic in software; a value that is not blank\n"
    "                   is written first\n"
    "  BITRATE_PRINTER  file or device for printer echo (Alt+P), default /dev/lp0\n"
    "  TERM             terminal type, for its keys and cursor shapes\n"
    "  LC_ALL, LC_CTYPE, LANG\n"
    "                   a UTF-8 locale shows the PC's symbols as their glyphs,\n"
    "                   any other shows them as '?'\n"
    "\n"
    "Exit status: 0 after the result, 1 after a report or if standard output cannot\n"
    "be written, 2 for a bad command line, 130 after a break, 128+N when signal N\n"
    "ended the run.\n"
    "\n"
    "The manual: man bitrate\n";

// BITRATE_VERSION is joined to its neighbours as adjacent literals, so the build must define it as
// a quoted string.
constexpr std::string_view versionText =
    "bitrate " BITRATE_VERSION
    "\n"
    "Copyright (C) 2026 the bitrate developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::string_view tryHelp = "Try 'bitrate --help' for more information.\n";

// The options, for getopt_long: each long option has the short one of the same letter.
constexpr char shortOptions[] = ":hV";  // ':' first: a missing argument is told apart
// The row of nulls ends the table for getopt_long and for the loops below, which stop at the null
// name.
const option longOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Null for a code that no row carries, 0 included, since the loop stops before the closing row is
// compared.
const option* optionWithCode(int code) {
    for (const option* o = longOptions; o->name != nullptr; ++o) {
        if (o->val == code) return o;
    }
    return nullptr;
}

int writeAnswer(const SystemCalls& sys, std::string_view answer, int outputFd, int errorFd) {
    if (writeAll(sys, outputFd, answer.data(), answer.size()) >= 0) return 0;
    // The error text is taken before the second write, which may change errno.
    const std::string message =
        std::string("bitrate: cannot write to standard output: ") + std::strerror(errno) + "\n";
    writeAll(sys, errorFd, message.data(), message.size());  // nowhere left to report a failure
    return exitStatusWriteFailed;
}

// A long option given as `--name[=value]`: its name part.
std::string_view longName(std::string_view argument) {
    // The caller must pass at least the two dashes. "--version=3" gives "version"; with no '=',
    // find returns npos and substr keeps the whole rest.
    argument.remove_prefix(2);
    return argument.substr(0, argument.find('='));
}

// What getopt_long refused, in its own words (it is kept quiet so that the words go to
// `errorFd`): an unknown or ambiguous long option, an unknown short one, an argument missing
// or one given to an option that takes none.
std::string refusal(int answer, int code, std::string_view argument) {
    const bool isLong = argument.rfind("--", 0) == 0;
    if (answer == ':') {
        const option* o = optionWithCode(code);
        if (isLong && o != nullptr)
            return "option '--" + std::string(o->name) + "' requires an argument";
        return "option requires an argument -- '" + std::string(1, static_cast<char>(code)) + "'";
    }
    // getopt_long leaves 0 in optopt for a long option that it could not match to a single row.
    if (code == 0) {
        std::string possibilities;
        const std::string_view name = longName(argument);
        for (const option* o = longOptions; o->name != nullptr; ++o) {
            if (std::string_view(o->name).rfind(name, 0) == 0)
                possibilities += " '--" + std::string(o->name) + "'";
        }
        // Each match adds two quotes, so more than two means at least two matches. "--=x" has an
        // empty name, which begins both options: four quotes, hence ambiguous.
        if (std::count(possibilities.begin(), possibilities.end(), '\'') > 2) {
            return "option '--" + std::string(name) +
                   "' is ambiguous; possibilities:" + possibilities;
        }
        return "unrecognized option '" + std::string(argument) + "'";
    }
    // A known long option comes here when given a value: "--he=3" leaves 'h' in optopt, and the
    // full name "help" is reported from the table.
    if (isLong) {
        if (const option* o = optionWithCode(code)) {
            return "option '--" + std::string(o->name) + "' doesn't allow an argument";
        }
    }
    return "invalid option -- '" + std::string(1, static_cast<char>(code)) + "'";
}

int refuse(const SystemCalls& sys, int errorFd, const std::string& what) {
    const std::string message = "bitrate: " + what + "\n" + std::string(tryHelp);
    // The result is ignored: the status is that of bad usage even if the message cannot be
    // written.
    writeAll(sys, errorFd, message.data(), message.size());
    return exitStatusBadUsage;
}

}  // namespace

std::optional<int> answerCommandLine(int argc, const char* const* argv, const SystemCalls& sys,
                                     int outputFd, int errorFd) {
    if (argc <= 1) return std::nullopt;
    // getopt_long moves the operands behind the options: it works on a copy of the list.
    std::vector<char*> arguments;
    // The cast only fits getopt_long's signature: it reorders the pointers in this copy and does
    // not write to the strings.
    for (int i = 0; i < argc; ++i) arguments.push_back(const_cast<char*>(argv[i]));
    arguments.push_back(nullptr);
    opterr = 0;
    optind = 0;  // a fresh scan, also when called again
    for (;;) {
        const int answer = getopt_long(argc, arguments.data(), shortOptions, longOptions, nullptr);
        if (answer == -1) break;
        switch (answer) {
            case 'h': return writeAnswer(sys, helpText, outputFd, errorFd);
            case 'V': return writeAnswer(sys, versionText, outputFd, errorFd);
            default: return refuse(sys, errorFd, refusal(answer, optopt, arguments[optind - 1]));
        }
    }
    // After the scan optind stands at the first operand. For a lone "--" it is 2, equal to argc,
    // so the program runs; for "foo" it is 1 with argc 2, and "foo" is refused.
    if (optind < argc)
        return refuse(sys, errorFd, "extra operand '" + std::string(arguments[optind]) + "'");
    return std::nullopt;
}

}  // namespace bitrate
