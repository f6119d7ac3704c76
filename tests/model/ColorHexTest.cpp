/*
 * Checks the conversions between colour texts and red, green and blue fractions, the shades and
 * hues derived from them, and the lookup in the agent catalogue. Text that cannot be read becomes
 * one fixed grey, and the shade and hue checks rely on that fallback too.
 */
#include "model/ColorHex.hpp"

#include <gtest/gtest.h>

#include "model/Agent.hpp"

namespace quib {
namespace {

TEST(ColorHex, ReadsColourTexts) {
    struct Case {
        std::string_view text;
        RgbFractions rgb;
    };
    const RgbFractions grey{0.6, 0.6, 0.6};
    // The "#" may be left out, and spaces and tabs around the text are trimmed but a newline is
    // not. A sign may take the place of the first of the six digits: "#+0000F" reads as 15, while
    // "#-0000F" is negative and turns grey.
    const Case cases[] = {
        {"  3b82f6 ", {59 / 255.0, 130 / 255.0, 246 / 255.0}},
        {"\t#3B82F6", {59 / 255.0, 130 / 255.0, 246 / 255.0}},
        {"#FFF", grey},
        {"#GGGGGG", grey},
        {"##3B82F6", grey},
        {"#+0000F", {0, 0, 15 / 255.0}},
        {"#-00000", {0, 0, 0}},
        {"#-0000F", grey},
        {"#+", grey},
        {"", grey},
        {"#3B82F6\n", grey},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorHex::components(c.text), c.rgb) << c.text;
}

TEST(ColorHex, WritesClampedRoundedBytes) {
    // Values are clamped to 0 to 1 before scaling, and 0.002 * 255 = 0.51 rounds up to 01.
    EXPECT_EQ(ColorHex::string(1.2, -0.1, 0.002), "#FF0001");
    EXPECT_EQ(ColorHex::string(0.5, 0, 1), "#8000FF");
    EXPECT_EQ(ColorHex::string(59 / 255.0, 130 / 255.0, 246 / 255.0), "#3B82F6");
}

TEST(ColorHex, ShadesLighterAndDarkerInTurn) {
    // Step 0 keeps the colour, odd steps lighten it and even ones darken it. Step 1 goes 22% of
    // the way to white: 124 + 0.22 * 131 is about 153, which is 99 in hex. Step 7 gets no lighter
    // than step 5.
    const std::string_view expected[] = {"#7C7CF0", "#9999F3", "#6161BB", "#B6B6F7",
                                         "#454586", "#D2D2FA", "#2A2A52", "#D2D2FA"};
    for (int step = 0; step < 8; ++step) {
        EXPECT_EQ(ColorHex::shade("#7C7CF0", step), expected[step]) << step;
    }
    // Without shading the text comes back as it was, small letters included.
    EXPECT_EQ(ColorHex::shade("#abcdef", 0), "#abcdef");
    EXPECT_EQ(ColorHex::shade("#abcdef", -3), "#abcdef");
    EXPECT_EQ(ColorHex::shade("nonsense", 1), "#AFAFAF");
}

// A colour with nearly equal channels counts as grey: those of #8E8E93 differ by only 5 and it has
// no hue.
TEST(ColorHex, HueOfColoursAndNoneForGreys) {
    const struct {
        const char* text;
        std::optional<double> hue;
    } cases[] = {
        {"#FF0000", 0.0},           {"#00FF00", 120.0},        {"#0000FF", 240.0},
        {"#FF00FF", 300.0},         {"#A0A0A0", std::nullopt}, {"#8E8E93", std::nullopt},
        {"nonsense", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto hue = ColorHex::hue(c.text);
        ASSERT_EQ(hue.has_value(), c.hue.has_value());
        if (hue) {
            EXPECT_NEAR(*hue, *c.hue, 1e-9);
        }
    }
    EXPECT_NEAR(*ColorHex::hue("#3B82F6"), 217.2, 0.05);
    EXPECT_NEAR(*ColorHex::hue("#F97316"), 24.6, 0.05);
    EXPECT_NEAR(*ColorHex::hue("#D98AA6"), 338.7, 0.05);
}

TEST(ColorHex, HueDistanceGoesTheShortWayRound) {
    // The plain difference is 340 degrees, but the way through 0 is 360 - 340 = 20.
    EXPECT_DOUBLE_EQ(ColorHex::hueDistance(350, 10), 20);
    EXPECT_DOUBLE_EQ(ColorHex::hueDistance(10, 350), 20);
    EXPECT_DOUBLE_EQ(ColorHex::hueDistance(0, 180), 180);
    EXPECT_DOUBLE_EQ(ColorHex::hueDistance(30, 30), 0);
}

TEST(Agent, CatalogueHoldsClaudeCode) {
    ASSERT_EQ(Agent::all().size(), 1U);
    const Agent& claude = Agent::all().front();
    EXPECT_EQ(claude, Agent::claude());
    EXPECT_EQ(claude.id, "claude");
    EXPECT_EQ(claude.name, "Claude");
    EXPECT_EQ(claude.colorHex, "#D97757");
    EXPECT_EQ(claude.lightColorHex, "#C2603F");
    EXPECT_EQ(claude.product, "Claude Code");
}

TEST(Agent, NamedMatchesTheIdOnly) {
    // Case and surrounding white space do not matter, and here a newline is trimmed too. The
    // product name "Claude Code" does not match.
    for (std::string_view text : {"claude", "Claude", "CLAUDE", " claude\n", "\u00A0claude\t"}) {
        EXPECT_EQ(Agent::named(text), Agent::claude()) << text;
    }
    for (std::string_view text : {"Claude Code", "claud", "", "  \n", "claude x"}) {
        EXPECT_EQ(Agent::named(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quib
