#pragma once
// The palette of a report page and the reading of the colour texts that report data carries.
#include <optional>
#include <string_view>

namespace quib {

struct ReportPDFColors {
    // An sRGB colour with its opacity, each part from 0 to 1.
    struct Color {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 1;
        friend bool operator==(const Color&, const Color&) = default;
    };

    static const Color page;
    static const Color textPrimary;
    static const Color textSecondary;
    static const Color textTertiary;
    static const Color strongRule;
    static const Color groupRule;
    static const Color hairline;
    static const Color track;
    // What a colour text that cannot be read is drawn in: plainly not any colour of the data.
    static const Color fallback;

    // A data colour (company, project, lane, segment) as drawn on the white page: its light
    // variant when it has one, else the text itself.
    static Color data(std::string_view colorHex);
    // "#RRGGBB" or "#RRGGBBAA", "#" optional, spaces around it ignored; anything else is the
    // fallback colour.
    static Color color(std::optional<std::string_view> hex);
};

}  // namespace quib
