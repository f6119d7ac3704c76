/*
 * Measures one line of text with the same Font values that ui and mono give the drawing code, so
 * pixel sizes are scaled to points in one place.
 */
#include "export/pdf/ReportPDFType.hpp"

#include "export/pdf/DrawingFonts.hpp"

namespace quib {

double ReportPDFType::uiWidth(DrawingFonts& fonts, std::string_view text, double sizePx,
                              Weight weight) {
    return fonts.width(text, ui(sizePx, weight));
}

double ReportPDFType::monoWidth(DrawingFonts& fonts, std::string_view text, double sizePx,
                                Weight weight) {
    return fonts.width(text, mono(sizePx, weight));
}

}  // namespace quib
