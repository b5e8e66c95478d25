// The text store: joins and assignments, who releases a temporary, the limits (errors 5,
// 16, 14), compaction that keeps every live text, and the consistency check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text_store.h"

namespace bitrate {
namespace {

MessageId raisedBy(const auto& operation) {
    try {
        operation();
    } catch (const RunTimeError& error) {
        return error.id;
    }
    return MessageId{};
}

TEST(TextStore, TheResultLineLeavesNoTemporaryBehind) {
    // The dialogue's own use: the number's temporary is taken over by the result text, the
    // outer join releases the inner one, the writer releases the outer one.
    TextStore store;
    StringValue resultText;
    const StringValue& number = makeTemporary(store, " 933");
    const std::uint8_t* numberChars = number.chars;
    assignText(store, resultText, number);
    EXPECT_EQ(resultText.chars, numberChars);  // taken over, not copied
    EXPECT_EQ(temporariesInUse(store), 0);
    EXPECT_FALSE(isTemporary(store, resultText));

    const StringValue& inner =
        joinText(store, constantText("DIVX video bitrate should be:"), resultText);
    EXPECT_EQ(temporariesInUse(store), 1);
    const StringValue& line = joinText(store, inner, constantText("kbps"));
    EXPECT_EQ(line.view(), "DIVX video bitrate should be: 933kbps");
    EXPECT_EQ(temporariesInUse(store), 1);
    releaseIfTemporary(store, line);
    EXPECT_EQ(temporariesInUse(store), 0);
    EXPECT_EQ(resultText.view(), " 933");
}

TEST(TextStore, AssigningANonTemporaryCopiesItAndFreesTheOldText) {
    TextStore store;
    StringValue text;
    const StringValue label = constantText("Video");
    assignText(store, text, label);
    EXPECT_NE(text.chars, label.chars);
    EXPECT_EQ(text.view(), "Video");
    const std::size_t used = store.top;

    StringValue other;
    assignText(store, other, text);  // a variable is copied too
    EXPECT_NE(other.chars, text.chars);
    assignText(store, text, constantText("Audio"));
    assignText(store, text, text);  // its own text, copied before the old one goes
    EXPECT_EQ(text.view(), "Audio");
    EXPECT_EQ(other.view(), "Video");
    assignText(store, other, constantText(""));
    EXPECT_EQ(other.length, 0);
    EXPECT_EQ(temporariesInUse(store), 0);
    EXPECT_GE(store.top, used);
}

TEST(TextStore, ATemporaryJoinedWithItselfIsReleasedOnce) {
    TextStore store;
    const StringValue& half = makeTemporary(store, "ab");
    const StringValue& both = joinText(store, half, half);
    EXPECT_EQ(both.view(), "abab");
    EXPECT_EQ(temporariesInUse(store), 1);
    releaseIfTemporary(store, both);
    releaseIfTemporary(store, constantText("never in the store"));
    EXPECT_EQ(temporariesInUse(store), 0);
}

TEST(TextStore, LimitsRaiseTheirErrors) {
    TextStore store;
    const std::string longest(longestText, 'x');
    const StringValue& full = makeTemporary(store, longest);
    EXPECT_EQ(full.length, longestText);
    const StringValue& same = joinText(store, full, constantText(""));  // 32767 is allowed
    EXPECT_EQ(raisedBy([&] { joinText(store, same, constantText("y")); }),
              errorMessage(ErrorNumber::illegalFunctionCall));
    releaseIfTemporary(store, same);

    std::vector<StringValue> held;
    while (temporariesInUse(store) < temporaryCount) held.push_back(makeTemporary(store, "t"));
    EXPECT_EQ(raisedBy([&] { makeTemporary(store, "one more"); }),
              errorMessage(ErrorNumber::stringFormulaTooComplex));
    EXPECT_EQ(raisedBy([&] { joinText(store, held[0], held[1]); }),
              errorMessage(ErrorNumber::stringFormulaTooComplex));
    releaseIfTemporary(store, held.back());
    EXPECT_EQ(raisedBy([&] { makeTemporary(store, "fits"); }), MessageId{});
}

TEST(TextStore, CompactionKeepsEveryLiveTextAndThenRunsOutOfRoom) {
    // 200 bytes hold a few short texts; freed ones below the top are only reclaimed by
    // compaction, which must move the variable, the held temporary and the join's operand.
    TextStore store(200);
    StringValue variable;
    std::vector<StringValue> gaps;
    for (int i = 0; i < 3; ++i) gaps.push_back(makeTemporary(store, std::string(20, 'a' + i)));
    assignText(store, variable, constantText("kept in a variable"));
    const StringValue& held = makeTemporary(store, "a held temporary");
    for (const StringValue& gap : gaps) releaseIfTemporary(store, gap);
    const StringValue& operand = makeTemporary(store, "operand");

    const std::string big(200 - 3 * 10 - 18 - 16 - 7 - 10, 'z');
    const StringValue& joined = joinText(store, operand, constantText(big.substr(7)));
    EXPECT_EQ(joined.view(), "operand" + big.substr(7));
    EXPECT_EQ(variable.view(), "kept in a variable");
    EXPECT_EQ(held.view(), "a held temporary");
    EXPECT_EQ(temporariesInUse(store), 2);

    EXPECT_EQ(raisedBy([&] { makeTemporary(store, "no room even after compaction"); }),
              errorMessage(ErrorNumber::outOfStringSpace));
}

TEST(TextStore, ATextBuiltInPlaceUsesOnlyTheRoomAtHand) {
    // A block's header takes 10 bytes here: 30 bytes leave room for 20 characters.
    TextStore store(30);
    EXPECT_EQ(reserveTemporary(store, 21), nullptr);  // no compaction, no error
    std::uint8_t* place = reserveTemporary(store, 20);
    ASSERT_NE(place, nullptr);
    std::memcpy(place, "built in place, long", 20);
    const StringValue& text = makeReservedTemporary(store, 8);
    EXPECT_EQ(text.view(), "built in");
    EXPECT_TRUE(isTemporary(store, text));
    EXPECT_EQ(reserveTemporary(store, 13), nullptr);  // 12 bytes left
    EXPECT_NE(reserveTemporary(store, 2), nullptr);
    releaseIfTemporary(store, text);
    EXPECT_EQ(reserveTemporary(store, 20), place);

    TextStore busy;
    std::vector<StringValue> held;
    while (temporariesInUse(busy) < temporaryCount) held.push_back(makeTemporary(busy, "t"));
    EXPECT_EQ(reserveTemporary(busy, 1), nullptr);
}

TEST(TextStore, AVariableThatNoLongerDescribesItsTextIsCorruption) {
    TextStore store(64);
    StringValue variable;
    assignText(store, variable, constantText("twelve chars"));
    variable.length = 3;  // a descriptor overwritten behind the store's back
    // Too big for the free room, so the store compacts and checks every block.
    EXPECT_EQ(raisedBy([&] { makeTemporary(store, std::string(40, 'q')); }),
              MessageId::stringSpaceCorrupt);
}

}  // namespace
}  // namespace bitrate
