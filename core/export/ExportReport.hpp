#pragma once
// The export document: what one PDF or HTML export shows, decided once from a report and
// the options: short entries left out, names replaced, money and to-dos hidden, and
// totals, charts and timeline made again over what is left.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportBranding.hpp"
#include "export/ExportFormat.hpp"
#include "export/ExportOptions.hpp"
#include "export/ExportScope.hpp"
#include "export/ReportHTMLInput.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ExportReport {
    static constexpr double shortEntrySeconds = 60;

    Report report;
    ExportFormat format = ExportFormat::pdf;
    std::string title;
    ReportPeriod period = ReportPeriod::today();
    LevelNames levelNames;
    ExportScope scope;
    bool showsMoney = false;
    bool showsEntries = false;
    bool showsTodos = false;
    bool namesReplaced = false;
    bool todoTitlesHidden = false;
    long long skippedCount = 0;
    bool showsCopySource = false;
    std::map<Uuid, std::string> copySources;  // entry id → "From …"
    std::string timeZone;

    ExportReport(const Report& source, const ExportOptions& options);
    // The same document from a report the caller is done with: its entries (a year of them)
    // are moved into the document instead of copied, and `source` is left without them.
    ExportReport(Report&& source, const ExportOptions& options);

    bool showsTodoTitles() const;
    std::optional<std::string> skippedCaption() const;
    std::optional<std::string> provisionalNote() const;
    std::string scopeText() const { return scope.text(levelNames); }

    // The HTML page builder's input for this document, and the finished page.
    ReportHTMLInput htmlInput(const ExportBranding& branding, Instant generatedAt,
                              std::string_view locale) const;
    std::string html(const ExportBranding& branding, Instant generatedAt,
                     std::string_view locale) const&;
    // The same page from a document that is done with: its report (a year of entries) is
    // moved into the page's input instead of copied.
    std::string html(const ExportBranding& branding, Instant generatedAt,
                     std::string_view locale) &&;

private:
    // `taken`, when given, is `source`'s own entries, free to be moved from.
    ExportReport(const Report& source, const ExportOptions& options,
                 std::vector<ReportEntry>* taken);
    // The input's members but the report.
    void fillHTMLInput(ReportHTMLInput& input, const ExportBranding& branding, Instant generatedAt,
                       std::string_view locale) const;

public:
    friend bool operator==(const ExportReport&, const ExportReport&) = default;
};

}  // namespace quib
