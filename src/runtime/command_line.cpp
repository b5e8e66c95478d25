#include "runtime/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace bitrate {
namespace {

constexpr std::string_view helpText =
    "Usage: bitrate [OPTION]\n"
    "Ask for a film's running time, its audio bit rate and the wanted file size, and\n"
    "answer with the video bit rate to give the encoder.\n"
    "\n"
    "With no option the dialogue runs on the terminal. When standard input is not a\n"
    "terminal, its lines are the answers; when standard output is not one, the\n"
    "dialogue is written there, each line ended by CR LF. The result stays for five\n"
    "seconds, or until a key is pressed on the terminal.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Units are 1024-based: a megabyte is 1024 x 1024 bytes, a kilobit 1024 bits.\n"
    "\n"
    "Environment:\n"
    "  NO87=            do the arithmetic in software; a value that is not blank\n"
    "                   is written first\n"
    "  BITRATE_PRINTER  file or device for printer echo (Alt+P), default /dev/lp0\n"
    "  TERM             terminal type, for its keys and cursor shapes\n"
    "\n"
    "Exit status: 0 when the dialogue ends (with the result, a report or a break),\n"
    "1 if standard output cannot be written, 2 for a bad command line.\n"
    "\n"
    "The manual: man bitrate\n";

constexpr std::string_view versionText = "bitrate " BITRATE_VERSION
                                         "\n"
                                         "Copyright (C) 2026 the bitrate developers.\n"
                                         "There is NO WARRANTY, to the extent permitted by law.\n";

constexpr std::string_view usageText = "Usage: bitrate [--help | --version]\n";

struct Option {
    std::string_view name;
    std::string_view answer;
};

constexpr Option options[] = {
    {"--help", helpText},
    {"--version", versionText},
};

int writeAnswer(const SystemCalls& sys, std::string_view answer, int outputFd, int errorFd) {
    if (writeAll(sys, outputFd, answer.data(), answer.size()) >= 0) return 0;
    const std::string message =
        std::string("bitrate: cannot write to standard output: ") + std::strerror(errno) + "\n";
    writeAll(sys, errorFd, message.data(), message.size());  // nowhere left to report a failure
    return exitStatusWriteFailed;
}

}  // namespace

std::optional<int> answerCommandLine(int argc, const char* const* argv, const SystemCalls& sys,
                                     int outputFd, int errorFd) {
    if (argc <= 1) return std::nullopt;
    if (argc == 2) {
        for (const Option& option : options) {
            if (option.name == argv[1]) return writeAnswer(sys, option.answer, outputFd, errorFd);
        }
    }
    writeAll(sys, errorFd, usageText.data(), usageText.size());
    return exitStatusBadUsage;
}

}  // namespace bitrate
