#pragma once
// Colour texts "#RRGGBB": reading them as fractions, writing fractions back,
// and the lighter and darker shades of a colour.
#include <optional>
#include <string>
#include <string_view>

namespace quib {

struct RgbFractions {
    double r = 0;
    double g = 0;
    double b = 0;
    friend bool operator==(const RgbFractions&, const RgbFractions&) = default;
};

struct ColorHex {
    // Red, green and blue from 0 to 1. Spaces and tabs are trimmed, one "#" is
    // dropped, and exactly six hexadecimal digits must remain (a sign may stand
    // first, as in any unsigned number text: "+0000F" is 15, "-00000" is 0).
    // Any other text reads as the mid grey 0.6, 0.6, 0.6.
    static RgbFractions components(std::string_view text);
    // "#%02X%02X%02X": each fraction clamped to 0 ... 1, times 255, rounded
    // half away from zero.
    static std::string string(double r, double g, double b);
    // Odd steps lighten, even steps darken: steps 1 and 2 move 22 % toward white
    // or black, 3 and 4 move 44 %, 5 and above 66 %. A step of 0 or less gives
    // the text back unchanged.
    static std::string shade(std::string_view text, int step);
    // Degrees from 0 up to 360; none for greys and near-greys (chroma below
    // 0.08), which includes the mid grey of a text that does not read.
    static std::optional<double> hue(std::string_view text);
    // The shorter way round the colour wheel between two hues: 0 ... 180.
    static double hueDistance(double a, double b);
};

}  // namespace quib
