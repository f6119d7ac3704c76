/*
 * Paints one page from back to front: the background, the blocks in the order the page holds them,
 * then the footer. The canvas top is moved to each block's y first, so a view draws in coordinates
 * of its own block. Each view is a temporary filled from the document or from the block's own
 * content and is gone once it has drawn.
 */
#include "export/pdf/ReportPDFPageView.hpp"

#include <type_traits>
#include <variant>

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/ReportPDFChartView.hpp"
#include "export/pdf/ReportPDFFooter.hpp"
#include "export/pdf/ReportPDFGroupHeaderView.hpp"
#include "export/pdf/ReportPDFHeader.hpp"
#include "export/pdf/ReportPDFRowView.hpp"
#include "export/pdf/ReportPDFSummaryView.hpp"
#include "export/pdf/ReportPDFTableHead.hpp"
#include "export/pdf/ReportPDFTotalsView.hpp"

namespace quib {

void ReportPDFPageView::draw(DrawingCanvas& canvas) const {
    canvas.setTop(0);
    canvas.rectangle(0, 0, DrawingCanvas::pageWidth, DrawingCanvas::pageHeight,
                     ReportPDFColors::page);
    for (const ReportPDFBlock& block : page.blocks) {
        canvas.setTop(block.y);
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                // Both header kinds share this branch, and the kind itself sets the small flag
                // passed last.
                if constexpr (std::is_same_v<Kind, ReportPDFBlockKind::Header> ||
                              std::is_same_v<Kind, ReportPDFBlockKind::SmallHeader>) {
                    // Decoded once per document: the canvas keeps the image for every header.
                    cairo_surface_t* logo = nullptr;
                    // Without a PNG the pointer stays null, which the header takes as having no
                    // logo.
                    if (const auto& png = document.branding.logoPNG) {
                        logo = canvas.image(std::string_view(
                            reinterpret_cast<const char*>(png->data()), png->size()));
                    }
                    ReportPDFHeader{document.title, document.scope, document.header(), logo,
                                    std::is_same_v<Kind, ReportPDFBlockKind::SmallHeader>}
                        .draw(canvas);
                } else if constexpr (std::is_same_v<Kind, ReportPDFBlockKind::Summary>) {
                    ReportPDFSummaryView{document.summary}.draw(canvas);
                } else if constexpr (std::is_same_v<Kind, ReportPDFBlockKind::Chart>) {
                    ReportPDFChartView{document.chart}.draw(canvas);
                } else if constexpr (std::is_same_v<Kind, ReportPDFBlockKind::TableHead>) {
                    ReportPDFTableHead{document.columns}.draw(canvas);
                } else if constexpr (std::is_same_v<Kind, ReportPDFBlockKind::Group>) {
                    // The height goes along because this view places its rule from the block's
                    // lower edge.
                    ReportPDFGroupHeaderView{kind.header, block.height}.draw(canvas);
                } else if constexpr (std::is_same_v<Kind, ReportPDFBlockKind::Row>) {
                    ReportPDFRowView{kind.row, kind.divider, document.groupsByDay,
                                     document.columns}
                        .draw(canvas);
                } else {
                    // Takes every kind not named above, so a new kind needs its own branch or it
                    // would be drawn as totals.
                    ReportPDFTotalsView{document.totals, document.columns}.draw(canvas);
                }
            },
            block.kind.value);
    }
    // The footer's positions count from the page's top, so the last block's offset must be undone
    // first.
    canvas.setTop(0);
    ReportPDFFooter{document.footer(), page.pageText(), document.provisionalNote}.draw(canvas);
}

}  // namespace quib
