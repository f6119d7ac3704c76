#pragma once
// A PDF export's bytes: the export document laid out on A4 pages and drawn. quib-cli runs on
// one thread, which is its main thread, so the drawing is a plain call.
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/frame/CLIContext.hpp"
#include "export/ExportBranding.hpp"
#include "export/ExportReport.hpp"
#include "support/Instant.hpp"

namespace quib {
struct ReportPDF;
}

namespace quib::cli {

// A drawing that yielded nothing. Neither a usage error nor a file error: the frame reports
// it with the exit status of a failure the person cannot mend.
class PDFNotDrawn : public std::runtime_error {
public:
    PDFNotDrawn() : std::runtime_error("The PDF could not be drawn.") {}
};

// The run's drawing (the renderer unless the run was given its own) of a laid-out report.
std::optional<std::string> drawPDFOnMainThread(const ReportPDF& document,
                                               const CLIContext& context);

// Lays the document out and draws it; throws PDFNotDrawn when the drawing yields nothing.
std::string drawnPDF(const ExportReport& document, const ExportBranding& branding,
                     Instant exportedAt, const std::string& locale, const CLIContext& context);

}  // namespace quib::cli
