/*
 * Builds the preview through the same calls as the export: csvText for CSV, an ExportReport for
 * the rest, which is then rendered as a page or laid out as a PDF. The facts of the built report
 * come back beside the preview, and make drops them. Unlike the export, build does not itself ask
 * for a block reason.
 */
#include "export/ExportPreview.hpp"

#include <cmath>

#include "settings/LevelNames.hpp"

namespace quib {

ExportPreviewResult ExportPreview::build(const Report& report, const ExportOptions& options,
                                         const ExportBranding& branding, Instant now,
                                         std::string_view locale) {
    if (options.format == ExportFormat::csv) {
        const ExportCSVPreview csv(options.csvText(report), ExportCSVPreview::defaultRowLimit);
        return {ExportPreview{csv}, ExportBuiltReport::of(report, 0)};
    }
    const ExportReport document(report, options);
    // Taken from the document, so short entries that were skipped are already gone from these
    // facts.
    const ExportBuiltReport facts = ExportBuiltReport::of(document.report, document.skippedCount);
    if (options.format == ExportFormat::html) {
        std::string page = document.html(branding, now, locale);
        // The caption needs the page's size, so it is made before the page is moved into the
        // result.
        std::string caption = htmlCaption(static_cast<long long>(page.size()), document);
        return {ExportPreview{HTML{std::move(page), std::move(caption)}}, facts};
    }
    ReportPDF layout(document, branding, now, locale);
    // Reads the layout before it is moved away.
    std::string caption = pdfCaption(layout, document);
    return {ExportPreview{PDF{std::move(layout), std::move(caption)}}, facts};
}

ExportPreview ExportPreview::make(const Report& report, const ExportOptions& options,
                                  const ExportBranding& branding, Instant now,
                                  std::string_view locale) {
    return build(report, options, branding, now, locale).preview;
}

std::string ExportPreview::pdfCaption(const ReportPDF& layout, const ExportReport& document) {
    std::string caption = layout.pagesCaption();
    if (const auto skipped = document.skippedCaption()) caption += " \u00B7 " + *skipped;
    return caption;
}

std::string ExportPreview::htmlCaption(long long bytes, const ExportReport& document) {
    // Rounds to the nearest ten kilobytes: 36,000 bytes are 35.2 KB, 3.52 tens, so 40.
    long long size = std::llround(static_cast<double>(bytes) / 1024.0 / 10.0) * 10;
    // A small page rounds to 0, which would read as no file at all.
    if (size < 11) size = 10;
    std::string caption = "One file, about " + std::to_string(size) +
                          " KB, opens in any browser with no internet. Hover for details; "
                          "click the legend to hide " +
                          withArticle(document.levelNames.words(LevelNames::Level::company).singular) +
                          ".";
    if (auto skipped = document.skippedCaption()) {
        // The shared caption starts in lower case for the PDF line; here it opens a sentence. Only
        // a to z are raised, so a multi-byte first letter stays whole.
        if (!skipped->empty() && skipped->front() >= 'a' && skipped->front() <= 'z') {
            skipped->front() = static_cast<char>(skipped->front() - 'a' + 'A');
        }
        caption += " " + *skipped + ".";
    }
    return caption;
}

std::string ExportPreview::withArticle(std::string_view word) {
    const std::string lower = leveltext::lowercased(word);
    // Without this, front() would read from an empty string.
    if (lower.empty()) return std::string(word);
    const bool vowel = std::string_view("aeiou").find(lower.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(word);
}

}  // namespace quib
