/*
 * Runs a table of texts through parseWholeNumber and checks which give a signed 64-bit value and
 * which give none.
 */
#include "support/NumberText.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quib {
namespace {

TEST(NumberText, ReadsSignedWholeNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Both 64-bit limits parse, while one past the maximum gives none instead of wrapping. A
    // leading space, a fraction or a second sign refuses the whole text.
    const Case cases[] = {
        {"0", 0},
        {"+42", 42},
        {"-17", -17},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1.5", std::nullopt},
        {"--1", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic three
    };
    for (const auto& c : cases) EXPECT_EQ(parseWholeNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace quib
