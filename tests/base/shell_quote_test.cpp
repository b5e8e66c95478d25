// Values quoted for messages: the forms GNU coreutils gives, and any bytes read back exactly
// by the shell, with nothing in the quoted form that a terminal would act on.
#include "base/shell_quote.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/outside_tools.h"

namespace bitrate {
namespace {

// Pins the exact quoted text, form by form. Plain values, $ and backslash included, sit in single
// quotes. An apostrophe alone switches to double quotes, but beside a $, which double quotes would
// expand, it is written '\'' instead. Control and malformed bytes go into a $'...' piece, and a
// value that starts with one keeps an empty '' in front.
TEST(QuotedValue, TakesTheFormsOfCoreutilsMessages) {
    struct Case {
        std::string value, quoted;
    };
    const Case cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"1:30:00", "'1:30:00'"},
        {"café", "'café'"},
        {"$dollar", "'$dollar'"},
        {"\\back", "'\\back'"},
        {"it's", "\"it's\""},
        {"a'b$c", "'a'\\''b$c'"},
        {"a\033]52", "'a'$'\\033'']52'"},
        {"\033a", "''$'\\033''a'"},
        {"a\033", "'a'$'\\033'"},
        {"\n", "''$'\\n'"},
        {"x\a\b\f\v\ry", "'x'$'\\a\\b\\f\\v\\r''y'"},
        {"a\tb", "'a'$'\\t''b'"},
        {"x\x7f", "'x'$'\\177'"},
        {"a\xff"
         "b",
         "'a'$'\\377''b'"},
        {"\xc2\x9b", "''$'\\302\\233'"},                    // C1 control: CSI
        {"\xed\xa0\x80", "''$'\\355\\240\\200'"},           // a surrogate
        {"\xc0\xaf", "''$'\\300\\257'"},                    // overlong
        {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},  // past U+10FFFF
        {"\033'x", "''$'\\033'\\''x'"},
    };
    for (const Case& c : cases) EXPECT_EQ(quotedValue(c.value), c.quoted) << c.quoted;
}

// True for well-formed UTF-8 without C0 controls, DEL or C1 controls; empty text passes. The zero
// length has to be refused before the step forward, or the loop would stay on the same byte for
// good.
bool isPlainUtf8(const std::string& text) {
    for (std::size_t p = 0; p < text.size();) {
        const Utf8Character c = utf8CharacterAt(text, p);
        if (c.length == 0 || c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0)) return false;
        p += c.length;
    }
    return true;
}

TEST(QuotedValue, AnyBytesAreReadBackByTheShellAndNothingIsLeftForTheTerminal) {
    if (installedProgram("bash").empty()) GTEST_SKIP() << "bash is not installed";
    // A fixed seed, so a failing value comes back on the next run.
    std::mt19937 random(20270104);
    std::vector<std::string> values;
    // The shell's printf reuses its format for every further argument, so one command prints all
    // 300 values, each ended by a zero byte.
    std::string script = "printf '%s\\0'";
    for (int i = 0; i < 300; ++i) {
        std::string value(random() % 12, ' ');
        for (char& c : value) {
            // Mostly the bytes that need care: quotes, controls, bytes beyond ASCII.
            const char picks[] = "'\"$`\\!\033\n\t a\x7f\x80\xc2\x9b\xe2\x82\xac\xff";
            // Neither branch can yield a zero byte, which no shell argument can hold: the first
            // gives 1 to 255, the second leaves out the array's terminator.
            c = random() % 4 == 0 ? static_cast<char>(1 + random() % 255)
                                  : picks[random() % (sizeof picks - 1)];
        }
        const std::string quoted = quotedValue(value);
        EXPECT_TRUE(isPlainUtf8(quoted)) << quoted;
        values.push_back(value);
        script += " " + quoted;
    }
    // Quoted once more because the outer shell reads the script first. od turns the bytes into hex
    // text, and -v stops it from folding repeated lines into an asterisk.
    const ToolResult printed = runTool("bash -c " + shellQuoted(script) + " | od -An -v -tx1");
    ASSERT_EQ(printed.status, 0) << printed.output;
    std::string expected;
    for (const std::string& value : values) {
        for (const char c : value) {
            constexpr char hex[] = "0123456789abcdef";
            // The mask undoes the sign extension of a negative char: \xff gives " ff", as od
            // prints it.
            expected += {' ', hex[(c >> 4) & 0xF], hex[c & 0xF]};
        }
        expected += " 00";
    }
    // od breaks its output into lines; without the line ends it is one run of " xx" groups, like
    // the expected text.
    std::string got;
    for (const char c : printed.output) {
        if (c != '\n') got += c;
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace bitrate
