#pragma once
// Words as sh reads them back, for the commands a dry run prints, which the user may run by
// hand: each word as it is where the shell would read it so (the messages' values are
// `quotedValue`'s, always quoted).
#include <span>
#include <string>
#include <string_view>

namespace bitrate {

// `word` as one word for sh: as it is where nothing in it is special to the shell, else in
// single quotes (a quote itself as '\'').
std::string quoteForShell(std::string_view word);

// The words quoted and joined by blanks: one command line.
std::string commandLineText(std::span<const std::string> words);

}  // namespace bitrate
