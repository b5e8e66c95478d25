#pragma once
// The exit statuses of the process, so that a script can tell a result from a failure.
// A run ended by a signal from outside ends by that signal, which a shell reports as
// 128 + its number.

namespace bitrate {

constexpr int exitStatusNormalEnd = 0;
constexpr int exitStatusReport = 1;       // ended by an error report
constexpr int exitStatusWriteFailed = 1;  // standard output could not be written
constexpr int exitStatusNoAnswer = 1;     // the command line's answer: a fault, no room for video
constexpr int exitStatusBadUsage = 2;     // a command line not understood
constexpr int exitStatusBreak = 130;      // "*Break*", as shells report an interrupted command

}  // namespace bitrate
