/*
 * Draws the head of a page in one of two sizes: the small flag picks the baselines, and every part
 * is then placed from them. Subtitle and export text share a baseline from opposite edges, so the
 * subtitle's last piece is limited to the room the export text leaves. The brand area at the right
 * holds either the built-in mark or the document's own lines and logo, never both.
 */
#include "export/pdf/ReportPDFHeader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using Anchor = DrawingCanvas::Anchor;
using Weight = ReportPDFType::Weight;
using L = ReportPDFLayout;

constexpr std::string_view separator = " \u00B7 ";

}  // namespace

void ReportPDFHeader::draw(DrawingCanvas& canvas) const {
    const double titleBaseline = small ? L::smallHeaderTitleBaseline : L::headerTitleBaseline;
    const double subtitleBaseline =
        small ? L::smallHeaderSubtitleBaseline : L::headerSubtitleBaseline;
    const double brandBaseline = small ? L::smallHeaderBrandBaseline : L::headerBrandBaseline;

    canvas.text(title, ReportPDFType::ui(small ? 17 : 24, Weight::semibold),
                ReportPDFColors::textPrimary, L::margin, titleBaseline);
    drawSubtitle(canvas, subtitleBaseline);
    // The mark takes precedence: own branding is looked at only when the mark is off, and with
    // neither the area stays empty.
    if (brand.showsQuibMark) {
        drawMark(canvas, brandBaseline);
    } else if (brand.hasOwnBranding()) {
        drawOwnBranding(canvas);
    }
    canvas.text(scope.exported, ReportPDFType::ui(9, Weight::regular),
                ReportPDFColors::textTertiary, L::contentRight, subtitleBaseline, Anchor::trailing);
    canvas.rectangle(L::margin, small ? L::smallHeaderRule : L::headerRule, L::contentWidth, 0.75,
                     ReportPDFColors::strongRule);
}

void ReportPDFHeader::drawSubtitle(DrawingCanvas& canvas, double baseline) const {
    if (scope.parts.empty()) return;
    const auto font = ReportPDFType::ui(11, Weight::regular);
    // Must use the size and weight that draw gives the export text, or the room worked out for the
    // subtitle would not match what is drawn.
    const double exported =
        ReportPDFType::uiWidth(canvas.fonts(), scope.exported, 9, Weight::regular);
    // Keeps 12 points between subtitle and export text: of the 511 points of content, an export
    // text 120 wide leaves 379. The lower bound covers an export text that fills the line by
    // itself.
    const double limit = std::max(0.0, L::contentWidth - exported - 12);
    constexpr double spacing = 1.5;
    double x = L::margin;
    for (std::size_t i = 0; i < scope.parts.size(); ++i) {
        if (i > 0) {
            x +=
                canvas.text(separator, font, ReportPDFColors::textSecondary, x, baseline) + spacing;
        }
        if (i + 1 < scope.parts.size()) {
            // Earlier pieces are drawn at their natural width, and each moves x on by what the
            // canvas returns plus the spacing.
            x += canvas.text(scope.parts[i], font, ReportPDFColors::textSecondary, x, baseline) +
                 spacing;
        } else {
            // The last piece takes what the earlier ones leave of the limit, to nothing.
            const double room = L::margin + limit - x;
            canvas.boxedText(scope.parts[i], font, ReportPDFColors::textSecondary, x, baseline,
                             room);
        }
    }
}

void ReportPDFHeader::drawMark(DrawingCanvas& canvas, double baseline) const {
    const auto word = ReportPDFType::ui(11, Weight::semibold);
    // The word is drawn first because it is set from the right edge and its width decides where
    // the stopwatch goes.
    const double wordWidth = canvas.text(ReportPDFScope::brand, word, ReportPDFColors::textPrimary,
                                         L::contentRight, baseline, Anchor::trailing);
    // The stopwatch, drawn like a glyph of 8.25-point medium text standing on the baseline:
    // a ring a cap height tall, the crown on top and the hand pointing to twelve.
    const double size = ReportPDFType::px(11);
    const double radius = size * 0.36;
    const double right = L::contentRight - wordWidth - 4.5;
    const double centreX = right - radius - size * 0.04;
    // With a size of 8.25 the radius is 2.97, so the ring's lowest point lies 0.08 points above
    // the baseline. The centre is also part of the name the drawing is repeated under, which keeps
    // the marks of the two header sizes apart.
    const double centreY = baseline - radius - size * 0.01;
    const auto& color = ReportPDFColors::textPrimary;
    // The same on every page with this header: the document holds it once.
    canvas.repeated(fmt::format("mark {} {}", centreX, centreY), [&] {
        canvas.ring(centreX, centreY, radius, radius - size * 0.09, color);
        const double crownWidth = size * 0.2;
        canvas.rectangle(centreX - crownWidth / 2, centreY - radius - size * 0.16, crownWidth,
                         size * 0.1, color);
        // The stem reaches 0.02 of the size into both the crown above and the ring below, so no
        // gap shows between them.
        canvas.rectangle(centreX - size * 0.035, centreY - radius - size * 0.08, size * 0.07,
                         size * 0.1, color);
        canvas.polygon({{centreX - size * 0.045, centreY},
                        {centreX - size * 0.03, centreY - radius * 0.62},
                        {centreX + size * 0.03, centreY - radius * 0.62},
                        {centreX + size * 0.045, centreY}},
                       color);
        // Wider than the foot of the hand, so it covers the hand's flat end at the centre.
        canvas.circle(centreX, centreY, size * 0.07, color);
    });
}

void ReportPDFHeader::drawOwnBranding(DrawingCanvas& canvas) const {
    // 18 points on the full header, 13.5 on the small one.
    const double side = small ? L::brandLogoSize * 0.75 : L::brandLogoSize;
    // The text ends left of the logo and its gap: at 527.5 on the full header, or at the content
    // edge, 553, without a logo.
    const double textRight =
        logo != nullptr ? L::contentRight - (side + L::brandLogoGap) : L::contentRight;
    const auto nameFont = ReportPDFType::ui(11, Weight::semibold);
    const auto line = [&](const std::string& text, const ReportPDFType::Font& font,
                          const ReportPDFColors::Color& color, double baseline) {
        canvas.boxedText(text, font, color, textRight, baseline, L::brandTextMaxWidth,
                         Anchor::trailing);
    };
    const bool both = brand.name.has_value() && brand.secondLine.has_value();
    // The small header shows a single line: the name, or the second line in the name's font when
    // there is no name.
    if (small) {
        if (brand.name) {
            line(*brand.name, nameFont, ReportPDFColors::textPrimary, L::smallHeaderBrandBaseline);
        } else if (brand.secondLine) {
            line(*brand.secondLine, nameFont, ReportPDFColors::textPrimary,
                 L::smallHeaderBrandBaseline);
        }
    } else if (both) {
        line(*brand.name, nameFont, ReportPDFColors::textPrimary, L::headerBrandNameBaseline);
        line(*brand.secondLine, ReportPDFType::ui(8, Weight::regular),
             ReportPDFColors::textTertiary, L::headerBrandSecondLineBaseline);
    } else if (brand.name) {
        line(*brand.name, nameFont, ReportPDFColors::textPrimary, L::headerBrandBaseline);
    } else if (brand.secondLine) {
        line(*brand.secondLine, ReportPDFType::ui(9, Weight::regular),
             ReportPDFColors::textSecondary, L::headerBrandBaseline);
    }
    if (logo != nullptr) {
        // Baselines lie below the middle of the letters, so the logo's centre is moved up from
        // them. Two lines at 48 and 58.5 average 53.25 and give 50.25; a single line at 58.5 gives
        // 54.75.
        const double centre =
            !small && both ? (L::headerBrandNameBaseline + L::headerBrandSecondLineBaseline) / 2 - 3
                           : (small ? L::smallHeaderBrandBaseline : L::headerBrandBaseline) - 3.75;
        canvas.imageInSquare(logo, L::contentRight - side, centre - side / 2, side, 3);
    }
}

}  // namespace quib
