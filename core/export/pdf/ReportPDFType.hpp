#pragma once
// The type scale of a report page: two families, sizes given in layout pixels (0.75 points
// each) and three weights. Measuring goes through the document's DrawingFonts, which shapes
// with the very fonts the drawing uses, so a measured width is the drawn width.
#include <string_view>

namespace quib {

class DrawingFonts;

struct ReportPDFType {
    enum class Family { ui, mono };
    enum class Weight { regular = 400, medium = 500, semibold = 600 };

    struct Font {
        Family family = Family::ui;
        double points = 0;  // the size
        Weight weight = Weight::regular;
        friend bool operator==(const Font&, const Font&) = default;
    };

    static constexpr double px(double length) { return length * 0.75; }
    // The sans-serif family at px × 0.75 points.
    static constexpr Font ui(double sizePx, Weight weight) {
        return {Family::ui, px(sizePx), weight};
    }
    // The monospaced family at px × 0.75 points.
    static constexpr Font mono(double sizePx, Weight weight) {
        return {Family::mono, px(sizePx), weight};
    }

    // The one-line width in points of the text in that font.
    static double uiWidth(DrawingFonts& fonts, std::string_view text, double sizePx,
                          Weight weight);
    static double monoWidth(DrawingFonts& fonts, std::string_view text, double sizePx,
                            Weight weight);
};

}  // namespace quib
