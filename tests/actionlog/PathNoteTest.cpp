/*
 * Checks the JSON form of a path note in both directions: the text a note writes, and the texts
 * decode refuses. Decoding is strict, so one missing required key or one value of a wrong type
 * throws JsonDecodeError for the whole note instead of leaving that field empty.
 */
#include "actionlog/PathNote.hpp"

#include <gtest/gtest.h>

#include "model/JsonDecodeError.hpp"

namespace quib::PathNoteTest {
namespace {

// Keys with no value, such as account or toSend, are left out, while empty lists and a false flag
// are still written.
TEST(PathNoteTest, ADefaultNoteWritesExactlyItsRequiredKeys) {
    EXPECT_EQ(PathNote{}.encoded(),
              R"({"differences":[],"locked":[],"offChain":[],"quotaExceeded":false,)"
              R"("waitingOnNames":[]})");
    EXPECT_EQ(PathNote::decode(PathNote{}.encoded()), PathNote{});
}

TEST(PathNoteTest, EveryFieldReadsBack) {
    PathNote note;
    note.account = "a/b";
    note.environment = "production";
    note.retryAfter = 1765875600.5;
    note.quotaExceeded = true;
    note.relisted = 1765875000.0;
    note.differences = {"x"};
    note.locked = {"l1", "l2"};
    note.toSend = 12;
    note.offChain = {"o"};
    note.waitingOnNames = {"w"};
    note.asOf = 1765875601.0;
    const std::string text = note.encoded();
    EXPECT_NE(text.find(R"("account":"a\/b")"), std::string::npos);
    EXPECT_EQ(PathNote::decode(text), note);
}

TEST(PathNoteTest, AMissingRequiredKeyOrAWrongTypeDoesNotDecode) {
    // In order: no locked, no quotaExceeded, a number in a list of strings, an optional key
    // holding text for a number, and a list in place of the object.
    for (
        const char* text : {
            R"({"differences":[],"offChain":[],"quotaExceeded":false,"waitingOnNames":[]})",
            R"({"differences":[],"locked":[],"offChain":[],"waitingOnNames":[]})",
            R"({"differences":[1],"locked":[],"offChain":[],"quotaExceeded":false,"waitingOnNames":[]})",
            R"({"differences":[],"locked":[],"offChain":[],"quotaExceeded":false,"waitingOnNames":[],"toSend":"1"})",
            R"([])",
        }) {
        EXPECT_THROW(PathNote::decode(text), JsonDecodeError) << text;
    }
}

}  // namespace
}  // namespace quib::PathNoteTest
