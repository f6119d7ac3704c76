/*
 * Takes a report from layout to file: it is laid out, drawn page by page on one canvas, and
 * finished as bytes in memory before the file is written. Failure to draw travels as an empty
 * optional from data, and write turns it into an exception.
 */
#include "export/pdf/ReportPDFRenderer.hpp"

#include "export/pdf/DrawingCanvas.hpp"
#include "export/pdf/DrawingError.hpp"
#include "export/pdf/ReportPDFPageView.hpp"
#include "support/Files.hpp"

namespace quib {

// A title "Report" with the parts "May" and "Acme" gives "Report · May · Acme"; without parts the
// title stands alone.
std::string ReportPDFRenderer::title(const ReportPDF& document) {
    std::string text = document.title;
    for (const std::string& part : document.scope.parts) {
        text += " \u00B7 ";
        text += part;
    }
    return text;
}

std::optional<std::string> ReportPDFRenderer::data(const ReportPDF& document,
                                                   const DrawingLibrary* library) {
    if (library == nullptr) return std::nullopt;
    DrawingCanvas canvas(*library, title(document), document.creator());
    // A canvas that could not be set up ends the export before any page is begun.
    if (!canvas.ok()) return std::nullopt;
    for (const ReportPDFPage& page : document.pages) {
        canvas.beginPage();
        ReportPDFPageView{document, page}.draw(canvas);
        canvas.endPage();
    }
    return canvas.finish();
}

ReportPDF ReportPDFRenderer::document(const ExportReport& report, const ExportBranding& branding,
                                      Instant exportedAt, std::string_view locale) {
    return ReportPDF(report, branding, exportedAt, locale);
}

void ReportPDFRenderer::write(const ExportReport& report, const ExportBranding& branding,
                              Instant exportedAt, std::string_view locale,
                              const std::filesystem::path& file, const DrawingLibrary* library) {
    write(document(report, branding, exportedAt, locale), file, library);
}

void ReportPDFRenderer::write(const ReportPDF& document, const std::filesystem::path& file,
                              const DrawingLibrary* library) {
    const std::optional<std::string> bytes = data(document, library);
    // Thrown before the file is touched, so a failed drawing leaves an existing file as it was.
    if (!bytes) throw DrawingError();
    writeFileAtomically(file, *bytes);
}

}  // namespace quib
