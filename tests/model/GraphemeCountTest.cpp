#include "model/GraphemeCount.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quib {
namespace {

TEST(GraphemeCountTest, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"devbox", 6},
        {"a\r\nb", 3},                                        // CR LF is one character
        {"e\xCC\x81", 1},                                     // e + combining acute
        {"\xC3\xA9t\xC3\xA9", 3},                             // été, precomposed
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},              // the flag of two regional indicators
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 1},  // woman, ZWJ, laptop
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2},                      // two CJK ideographs
        {"\xFF", 1},  // a malformed byte reads as one replacement
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    }
}

}  // namespace
}  // namespace quib
