#include "cli/commands/export/ExportPDF.hpp"

#include "cli/frame/CLIError.hpp"
#include "export/pdf/ReportPDF.hpp"
#include "export/pdf/ReportPDFRenderer.hpp"

namespace quib::cli {

std::optional<std::string> drawPDFOnMainThread(const ReportPDF& document,
                                               const CLIContext& context) {
    if (context.drawPDF) return context.drawPDF(document);
    return ReportPDFRenderer::data(document);
}

std::string drawnPDF(const ExportReport&, const ExportBranding&, Instant, const std::string&,
                     const CLIContext&) {
    // The layout of an export document onto pages comes with the PDF layout's initialisers.
    throw CLIError::unavailable(
        "PDF exports are not built yet; give --format html or --csv entries|summary.");
}

}  // namespace quib::cli
