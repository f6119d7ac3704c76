/*
 * Checks the memo of decoded fields, which works for as long as a FieldsMemo object lives and is
 * reached through the static FieldsMemo::kept. A text is decoded on first asking and later
 * answered with the same pointer. Null means that no memo is alive or that the current one is
 * full, so a caller has to be ready to decode for itself.
 */
#include "actionlog/FieldsMemo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ReplayError.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

// Fields as the logging triggers write them: each member's text an SQL literal.
const std::string triggerFields =
    R"({"id":"X'0102'","name":"'a''b'","note":"NULL","rate":"12","share":"0.5"})";

TEST(FieldsMemoTest, WithoutAMemoNothingIsKept) {
    EXPECT_EQ(FieldsMemo::kept(triggerFields), nullptr);
}

TEST(FieldsMemoTest, EachTextIsDecodedOnceAsTheLogDecodesIt) {
    FieldsMemo memo;
    // Besides plain fields, the texts cover a repeated name, an empty object and unusual spacing,
    // where the memo must agree with decodeFields.
    const std::vector<std::string> texts = {triggerFields, R"({"name":"'x'","name":"'y'"})", "{}",
                                            R"({ "spaced" : "'1'" })"};
    for (const std::string& text : texts) {
        const FieldsMemo::Fields* first = FieldsMemo::kept(text);
        ASSERT_NE(first, nullptr) << text;
        EXPECT_EQ(*first, ActionLog::decodeFields(text)) << text;
        // Asked again, even through another copy of the text, the same answer is handed back.
        EXPECT_EQ(FieldsMemo::kept(std::string(text)), first) << text;
    }
}

TEST(FieldsMemoTest, ABadTextFailsEveryTimeAsDecodingFails) {
    FieldsMemo memo;
    // The second pass shows that a failed text leaves nothing behind that a later call could be
    // answered with.
    for (int time = 0; time < 2; ++time) {
        EXPECT_THROW(FieldsMemo::kept(R"({"name":"'unclosed"})"), ReplayError);
        EXPECT_THROW(FieldsMemo::kept("not json"), JsonParseError);
        EXPECT_THROW(FieldsMemo::kept("[1]"), ReplayError);
    }
}

TEST(FieldsMemoTest, AFullMemoServesNoMoreAndKeepsWhatItHanded) {
    FieldsMemo memo;
    const FieldsMemo::Fields* kept = FieldsMemo::kept(triggerFields);
    ASSERT_NE(kept, nullptr);
    // Counting starts at 1 because triggerFields already holds one place. After the loop the memo
    // is exactly full, and the next new text is refused.
    for (std::size_t i = 1; i < FieldsMemo::keptTexts; ++i) {
        ASSERT_NE(FieldsMemo::kept(R"({"n":")" + std::to_string(i) + "\"}"), nullptr) << i;
    }
    EXPECT_EQ(FieldsMemo::kept(R"({"n":"-1"})"), nullptr);
    // Once full it serves none, not even the texts it holds; what it handed stays valid.
    EXPECT_EQ(FieldsMemo::kept(triggerFields), nullptr);
    // Reads through the pointer handed out first, so entries must neither move nor be freed while
    // the memo fills up.
    EXPECT_EQ(*kept, ActionLog::decodeFields(triggerFields));
}

TEST(FieldsMemoTest, AMemoKeepsAsManyTextsAsItsCapacity) {
    // Capacities below and above the one a memo has by default.
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{3}, FieldsMemo::keptTexts + 5}) {
        FieldsMemo memo(capacity);
        for (std::size_t i = 0; i < capacity; ++i) {
            const std::string text = R"({"n":")" + std::to_string(i) + "\"}";
            const FieldsMemo::Fields* kept = FieldsMemo::kept(text);
            ASSERT_NE(kept, nullptr) << capacity << " " << i;
            EXPECT_EQ(*kept, ActionLog::decodeFields(text));
        }
        EXPECT_EQ(FieldsMemo::kept(R"({"n":"-1"})"), nullptr) << capacity;
        // The text with 0 was the first one kept, yet a full memo does not answer for it either.
        EXPECT_EQ(FieldsMemo::kept(R"({"n":"0"})"), nullptr) << capacity;
    }
}

TEST(FieldsMemoTest, TheInnermostMemoServesUntilItEnds) {
    FieldsMemo outer;
    const FieldsMemo::Fields* fromOuter = FieldsMemo::kept(triggerFields);
    ASSERT_NE(fromOuter, nullptr);
    {
        FieldsMemo inner;
        // The inner memo starts empty and does not look into the outer one, so the same text is
        // decoded afresh at another address.
        const FieldsMemo::Fields* fromInner = FieldsMemo::kept(triggerFields);
        ASSERT_NE(fromInner, nullptr);
        EXPECT_NE(fromInner, fromOuter);
    }
    // The end of the inner memo makes the outer one current again, with its entries intact.
    EXPECT_EQ(FieldsMemo::kept(triggerFields), fromOuter);
}

}  // namespace
}  // namespace quib
