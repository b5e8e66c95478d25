// Words quoted for sh read back as they were.
#include "base/shell_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bitrate {
namespace {

TEST(ShellWords, EachWordIsQuotedOnlyWhereTheShellWouldReadItOtherwise) {
    struct Case {
        std::string_view word;
        std::string_view quoted;
    };
    // An empty word needs its quotes, since unquoted it would vanish from the command line.
    const Case cases[] = {
        {"ffmpeg", "ffmpeg"},
        {"-b:v", "-b:v"},
        {"pass=1:stats=/tmp/bitrate-x/stats", "pass=1:stats=/tmp/bitrate-x/stats"},
        {"+bitexact", "+bitexact"},
        {"", "''"},
        {"my film.mkv", "'my film.mkv'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"a*b", "'a*b'"},
        {"~user", "'~user'"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteForShell(c.word), c.quoted) << c.word;
}

TEST(ShellWords, ACommandLineReadBackBySh) {
    // Quoted twice: each word for the inner sh, then the whole line as the single argument of -c.
    // printf repeats "%s|" for each word after it, so the empty word shows as "||".
    const std::vector<std::string> words = {"printf", "%s|",  "a b", "it's",
                                            "",       "$(x)", "\\",  "new\nline"};
    FILE* shell = popen(("sh -c " + quoteForShell(commandLineText(words))).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string got;
    // Held as an int, so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(shell)) != EOF;) got += char(c);
    pclose(shell);
    EXPECT_EQ(got, "a b|it's||$(x)|\\|new\nline|");
}

}  // namespace
}  // namespace bitrate
