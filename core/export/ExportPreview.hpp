#pragma once
// What an export will look like before it is written: the laid-out PDF pages, the finished
// HTML page or the head of the CSV table, each with its caption. Built with the same steps
// the export takes, so the preview never tells a different story from the file.
#include <string>
#include <string_view>
#include <variant>

#include "export/ExportBranding.hpp"
#include "export/ExportBuiltReport.hpp"
#include "export/ExportCSVPreview.hpp"
#include "export/ExportOptions.hpp"
#include "export/ExportReport.hpp"
#include "export/pdf/ReportPDF.hpp"
#include "reports/Report.hpp"
#include "support/Instant.hpp"

namespace quib {

struct ExportPreviewResult;

struct ExportPreview {
    struct PDF {
        ReportPDF layout;
        std::string caption;  // "3 pages · A4 · entries under a minute skipped (2)"
    };
    struct HTML {
        std::string page;
        std::string caption;  // its size and how it is used
    };
    using Content = std::variant<PDF, HTML, ExportCSVPreview>;

    Content content;

    // The preview of `options.format` with the facts of the report it was built from.
    // Throws only what rendering the HTML page throws.
    static ExportPreviewResult build(const Report& report, const ExportOptions& options,
                                     const ExportBranding& branding, Instant now,
                                     std::string_view locale);
    static ExportPreview make(const Report& report, const ExportOptions& options,
                              const ExportBranding& branding, Instant now, std::string_view locale);

    static std::string pdfCaption(const ReportPDF& layout, const ExportReport& document);
    // The size in tens of kilobytes, at least 10 KB, and how to use the page.
    static std::string htmlCaption(long long bytes, const ExportReport& document);
    // "a Company", "an Area"; only the five plain vowels take "an".
    static std::string withArticle(std::string_view word);
};

struct ExportPreviewResult {
    ExportPreview preview;
    ExportBuiltReport report;
};

}  // namespace quib
