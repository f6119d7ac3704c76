/*
 * Reads colour texts into fractions, writes fractions back, and builds shades and hues on top of
 * those two steps. Text that does not read becomes grey instead of an error, so shade and hue need
 * no failure path of their own. Channels are bytes in the text and fractions of 255 in between.
 */
#include "model/ColorHex.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "model/CaseMapping.hpp"

namespace quib {

namespace {

constexpr RgbFractions grey{0.6, 0.6, 0.6};

// An unsigned hexadecimal number with an optional sign, as the standard
// integer reading takes it: "-" is allowed only before a zero value.
std::optional<std::uint32_t> unsignedHex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Eight digits are the most that 32 bits hold; components passes six characters, so the value
    // cannot wrap.
    std::uint32_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

int channelByte(double fraction) {
    // The negated test also catches NaN, which a plain "<= 0" would let through to the integer
    // cast.
    if (!(fraction > 0)) return 0;
    return static_cast<int>(std::round(std::min(fraction, 1.0) * 255));
}

}  // namespace

RgbFractions ColorHex::components(std::string_view text) {
    text = casemapping::trimSpacesAndTabs(text);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return grey;
    const auto value = unsignedHex(text);
    if (!value) return grey;
    return {static_cast<double>((*value >> 16) & 0xFF) / 255.0,
            static_cast<double>((*value >> 8) & 0xFF) / 255.0,
            static_cast<double>(*value & 0xFF) / 255.0};
}

std::string ColorHex::string(double r, double g, double b) {
    // "#", six digits and the terminator fill the eight bytes exactly; channelByte keeps each
    // channel to two digits.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", channelByte(r), channelByte(g),
                  channelByte(b));
    return buffer;
}

std::string ColorHex::shade(std::string_view text, int step) {
    if (step <= 0) return std::string(text);
    const RgbFractions c = components(text);
    // Integer division pairs the steps: 3 and 4 both give 2, so 0.44. Step 1 on "#000000" moves
    // each channel to 0.22, or 56 of 255: "#383838".
    const double amount = std::min(static_cast<double>((step + 1) / 2) * 0.22, 0.66);
    const double target = step % 2 == 1 ? 1.0 : 0.0;
    auto move = [&](double x) { return x + (target - x) * amount; };
    return string(move(c.r), move(c.g), move(c.b));
}

std::optional<double> ColorHex::hue(std::string_view text) {
    const RgbFractions c = components(text);
    const double max = std::max({c.r, c.g, c.b});
    const double min = std::min({c.r, c.g, c.b});
    const double chroma = max - min;
    // This also keeps the divisions below away from a chroma of zero.
    if (chroma < 0.08) return std::nullopt;
    double h = 0;
    if (max == c.r) {
        h = std::fmod((c.g - c.b) / chroma, 6.0);
    } else if (max == c.g) {
        h = (c.b - c.r) / chroma + 2;
    } else {
        h = (c.r - c.g) / chroma + 4;
    }
    double degrees = h * 60;
    // Red with more blue than green comes out negative: "#FF0080" gives about -30, which becomes
    // 330.
    if (degrees < 0) degrees += 360;
    return degrees;
}

double ColorHex::hueDistance(double a, double b) {
    // Hues 350 and 10 differ by 340, and the other way round is 20.
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360 - d);
}

}  // namespace quib
