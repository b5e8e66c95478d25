/*
 * Quotes each word on its own and joins the results with single blanks.
 */
#include "base/shell_words.h"

#include <algorithm>

namespace bitrate {
namespace {

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

}  // namespace

std::string quoteForShell(std::string_view word) {
    // An empty word has to become '', or the shell would drop it.
    if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string commandLineText(std::span<const std::string> words) {
    std::string line;
    for (const std::string& word : words) {
        // Even an empty word adds two quotes, so the line is empty only before the first word.
        if (!line.empty()) line += ' ';
        line += quoteForShell(word);
    }
    return line;
}

}  // namespace bitrate
