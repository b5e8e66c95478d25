/*
 * Looks names up in a hand-built environment array ended by a null pointer, so the results do not
 * depend on the real environment.
 */
#include "platform/operating_system.h"

#include <gtest/gtest.h>

namespace bitrate {
namespace {

TEST(Environment, FindsTheFirstEntryOfExactlyTheName) {
    char term[] = "TERM=xterm";
    char termLonger[] = "TERMINAL=kitty";
    char bare[] = "NO87";
    char empty[] = "NO87=";
    char second[] = "TERM=vt100";
    // TERMINAL precedes TERM and NO87 precedes NO87=, so a lookup content with a prefix or lacking
    // '=' stops too early.
    char* environment[] = {termLonger, bare, term, empty, second, nullptr};
    EXPECT_STREQ(environmentValue(environment, "TERM"), "xterm");
    EXPECT_STREQ(environmentValue(environment, "TERMINAL"), "kitty");
    EXPECT_STREQ(environmentValue(environment, "NO87"), "");
    EXPECT_EQ(environmentValue(environment, "TER"), nullptr);
    EXPECT_EQ(environmentValue(environment, "TERM=xterm"), nullptr);
    EXPECT_EQ(environmentValue(environment, "LANG"), nullptr);
    EXPECT_EQ(environmentValue(nullptr, "TERM"), nullptr);
}

}  // namespace
}  // namespace bitrate
