#include "model/CaseMapping.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace quib {
namespace {

// The full mapping of the root locale, spelled out through UTF-16.
std::string fullyMapped(const std::string& text, bool toUpper) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (toUpper) {
        unicode.toUpper(icu::Locale::getRoot());
    } else {
        unicode.toLower(icu::Locale::getRoot());
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Every text maps as the full mapping maps it, ASCII or not.
TEST(CaseMappingTest, TextsMapAsTheFullMappingDoes) {
    const std::vector<std::string> texts = {
        "",
        "eur",
        "Acme GmbH",
        "MiXeD 123 @[`{~",
        std::string("nul\0byte", 8),
        "\x7f\x01tab\there",
        "Stra\u00DFe",
        "\u00E9t\u00E9 caf\u00C9",
        "i\u0307 \u0130 \u03A3\u03B1\u03C2",
        "bad \xff byte",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(casemapping::upper(text), fullyMapped(text, true)) << text;
        EXPECT_EQ(casemapping::lower(text), fullyMapped(text, false)) << text;
    }
    EXPECT_EQ(casemapping::upper("eur"), "EUR");
    EXPECT_EQ(casemapping::lower("Acme GmbH"), "acme gmbh");
    EXPECT_EQ(casemapping::upper("Stra\u00DFe"), "STRASSE");
}

}  // namespace
}  // namespace quib
