/*
 * Checks how text becomes a PDF colour: hex strings go through ReportPDFColors::color, data
 * colours through ReportPDFColors::data, and the named palette is compared with literal channel
 * values. Both functions end in the same fallback when the text cannot be read, so the tests
 * compare against that shared constant.
 */
#include "export/pdf/ReportPDFColors.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/Company.hpp"

namespace quib {
namespace {

using Color = ReportPDFColors::Color;

// Colours are compared with exact equality, so these channels must be divided by 255.0 just as the
// parser does it; 0x1D becomes 29 / 255.0.
constexpr Color opaque(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

TEST(ReportPDFColors, ReadsSixOrEightHexDigitsWithOrWithoutTheHashAndSpaces) {
    const Color expected = opaque(0x1D, 0x1D, 0x1F);
    for (const char* text : {"#1D1D1F", "1D1D1F", "  #1D1D1F\t", "#1d1d1f",
                             "\u00A0#1D1D1F\u3000"}) {
        EXPECT_EQ(ReportPDFColors::color(std::string_view(text)), expected) << text;
    }
    Color translucent = expected;
    translucent.alpha = 128 / 255.0;
    // With eight digits the last two are the alpha: 0x80 is 128, hence 128 / 255.0 above.
    EXPECT_EQ(ReportPDFColors::color(std::string_view("#1D1D1F80")), translucent);
    // A sign counts among the digits; a minus only before zero.
    EXPECT_EQ(ReportPDFColors::color(std::string_view("+D1D1F")), opaque(0x0D, 0x1D, 0x1F));
    EXPECT_EQ(ReportPDFColors::color(std::string_view("-00000")), opaque(0, 0, 0));
}

TEST(ReportPDFColors, AnythingElseIsTheFallbackYellow) {
    // A missing value and an empty string count as unreadable too. Only one hash is taken off, and
    // a trailing newline is not trimmed although a tab is.
    for (std::optional<std::string_view> text :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>("#FFF"), std::optional<std::string_view>("#1D1D1G"),
          std::optional<std::string_view>("nonsense"), std::optional<std::string_view>("-000001"),
          std::optional<std::string_view>("#1D1D1F\n"),
          std::optional<std::string_view>("##1D1D1F")}) {
        EXPECT_EQ(ReportPDFColors::color(text), ReportPDFColors::fallback)
            << (text ? std::string(*text) : "nil");
    }
    EXPECT_NE(ReportPDFColors::fallback, ReportPDFColors::textPrimary);
}

TEST(ReportPDFColors, DataColoursTakeTheirLightVariant) {
    const std::optional<std::string> variant = Company::lightVariant("#F97316");
    ASSERT_TRUE(variant.has_value());
    // The variant is looked up first and then parsed, so the drawn colour differs from the plain
    // reading of the same hex.
    EXPECT_EQ(ReportPDFColors::data("#F97316"), ReportPDFColors::color(std::string_view(*variant)));
    EXPECT_NE(ReportPDFColors::data("#F97316"), ReportPDFColors::color(std::string_view("#F97316")));
    // A hex without a light variant keeps its own channels.
    EXPECT_EQ(ReportPDFColors::data("#123456"), opaque(0x12, 0x34, 0x56));
    EXPECT_EQ(ReportPDFColors::data("nonsense"), ReportPDFColors::fallback);
}

TEST(ReportPDFColors, PaletteHoldsTheNamedColours) {
    EXPECT_EQ(ReportPDFColors::page, opaque(255, 255, 255));
    EXPECT_EQ(ReportPDFColors::strongRule, ReportPDFColors::textPrimary);
    EXPECT_EQ(ReportPDFColors::hairline, opaque(0xE5, 0xE5, 0xEA));
    EXPECT_EQ(ReportPDFColors::track, opaque(0xF2, 0xF2, 0xF4));
}

}  // namespace
}  // namespace quib
