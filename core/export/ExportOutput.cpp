/*
 * Turns a report and the options into one export, or throws ExportBlocked with the reason why not.
 * Both overloads of output lead to made; they differ only in whether it may take the report's
 * entries. The facts of the built report are noted on a copy of the options, and that copy is
 * asked for a reason before any CSV text or HTML page is made.
 */
#include "export/ExportOutput.hpp"

#include <utility>

#include "export/ExportBlocked.hpp"
#include "export/ExportOptions.hpp"

namespace quib {

namespace {

// `taken` is null or points to the same object as `report`. When set, the caller's report loses
// its entries.
ExportReport documentOf(const Report& report, Report* taken, const ExportOptions& options) {
    if (taken) return ExportReport(std::move(*taken), options);
    return ExportReport(report, options);
}

}  // namespace

ExportOutput ExportOptions::output(const Report& report, const ExportBranding& branding,
                                   Instant now, std::string_view locale,
                                   const std::optional<LevelNames>& csvLevelNames) const {
    return made(report, nullptr, branding, now, locale, csvLevelNames);
}

ExportOutput ExportOptions::output(Report&& report, const ExportBranding& branding, Instant now,
                                   std::string_view locale,
                                   const std::optional<LevelNames>& csvLevelNames) const {
    // The same report goes in twice: once to read, once as permission to empty it. The CSV branch
    // doesn't use that permission.
    return made(report, &report, branding, now, locale, csvLevelNames);
}

ExportOutput ExportOptions::made(const Report& report, Report* taken,
                                 const ExportBranding& branding, Instant now,
                                 std::string_view locale,
                                 const std::optional<LevelNames>& csvLevelNames) const {
    // The note lives only in this copy: the caller's options stay as they were.
    ExportOptions copy = *this;
    if (format == ExportFormat::csv) {
        // CSV is made from the source report, with no ExportReport between, hence a skipped count
        // of 0.
        copy.noteBuilt(ExportBuiltReport::of(report, 0), *this);
        if (auto reason = copy.exportBlockedReason(locale)) throw ExportBlocked(*reason, 0);
        return ExportOutput{ExportOutput::CSV{csvText(report, csvLevelNames)}, 0, false,
                            static_cast<long long>(report.openQuestions.size())};
    }
    ExportReport document = documentOf(report, taken, *this);
    // The facts must come from the document: by now `report` may have given up its entries.
    copy.noteBuilt(ExportBuiltReport::of(document.report, document.skippedCount), *this);
    if (auto reason = copy.exportBlockedReason(locale)) {
        throw ExportBlocked(*reason, copy.blockedBySkippedEntries());
    }
    // These are read before the document is moved. Braced values are evaluated left to right, so
    // reading them in the return lines would come after the move.
    const long long skipped = document.skippedCount;
    const bool titles = document.showsTodoTitles();
    const auto questions = static_cast<long long>(document.report.openQuestions.size());
    if (format == ExportFormat::html) {
        return ExportOutput{ExportOutput::HTML{std::move(document).html(branding, now, locale)},
                            skipped, titles, questions};
    }
    return ExportOutput{std::move(document), skipped, titles, questions};
}

}  // namespace quib
