/*
 * Lays an export report out as a ReportPDF and draws it to bytes, using the context's own drawing
 * function if it has one and ReportPDFRenderer otherwise.
 */
#include "cli/commands/export/ExportPDF.hpp"

#include <utility>

#include "export/pdf/ReportPDF.hpp"
#include "export/pdf/ReportPDFRenderer.hpp"

namespace quib::cli {

std::optional<std::string> drawPDFOnMainThread(const ReportPDF& document,
                                               const CLIContext& context) {
    if (context.drawPDF) return context.drawPDF(document);
    return ReportPDFRenderer::data(document);
}

std::string drawnPDF(const ExportReport& document, const ExportBranding& branding,
                     Instant exportedAt, const std::string& locale, const CLIContext& context) {
    const ReportPDF pdf = ReportPDFRenderer::document(document, branding, exportedAt, locale);
    std::optional<std::string> bytes = drawPDFOnMainThread(pdf, context);
    // An empty string counts as a failed drawing just as no value does, so a returned string holds
    // at least one byte.
    if (!bytes || bytes->empty()) throw PDFNotDrawn();
    return std::move(*bytes);
}

}  // namespace quib::cli
