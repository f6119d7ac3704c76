#include "export/ExportOutput.hpp"

#include <utility>

#include "export/ExportBlocked.hpp"
#include "export/ExportOptions.hpp"

namespace quib {

ExportOutput ExportOptions::output(const Report& report, const ExportBranding& branding,
                                   Instant now, std::string_view locale,
                                   const std::optional<LevelNames>& csvLevelNames) const {
    // The note lives only in this copy: the caller's options stay as they were.
    ExportOptions copy = *this;
    if (format == ExportFormat::csv) {
        copy.noteBuilt(ExportBuiltReport::of(report, 0), *this);
        if (auto reason = copy.exportBlockedReason(locale)) throw ExportBlocked(*reason, 0);
        return ExportOutput{ExportOutput::CSV{csvText(report, csvLevelNames)}, 0, false,
                            static_cast<long long>(report.openQuestions.size())};
    }
    ExportReport document(report, *this);
    copy.noteBuilt(ExportBuiltReport::of(document.report, document.skippedCount), *this);
    if (auto reason = copy.exportBlockedReason(locale)) {
        throw ExportBlocked(*reason, copy.blockedBySkippedEntries());
    }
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
