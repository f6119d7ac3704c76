#pragma once
// A report laid out as numbered A4 pages of positioned blocks, with every value the blocks
// draw already written out. It holds no drawing: the renderer places what it is given.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/ExportBranding.hpp"
#include "export/ExportReport.hpp"
#include "export/ReportPDFScope.hpp"
#include "export/pdf/ReportPDFBrandingHeader.hpp"
#include "export/pdf/ReportPDFChart.hpp"
#include "export/pdf/ReportPDFGroupHeader.hpp"
#include "export/pdf/ReportPDFPage.hpp"
#include "export/pdf/ReportPDFRow.hpp"
#include "export/pdf/ReportPDFSummary.hpp"
#include "export/pdf/ReportPDFTableColumn.hpp"
#include "export/pdf/ReportPDFTotals.hpp"
#include "model/ReportPeriod.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportPDF {
    static constexpr std::string_view tableTitle = "TIME ENTRIES";

    // What pagination places: a day header, or a row with the header to repeat above it
    // when it opens a new page (none in an ungrouped table).
    struct GroupItem {
        ReportPDFGroupHeader header;
        friend bool operator==(const GroupItem&, const GroupItem&) = default;
    };
    struct RowItem {
        ReportPDFRow row;
        std::optional<ReportPDFGroupHeader> continued;
        friend bool operator==(const RowItem&, const RowItem&) = default;
    };
    using Item = std::variant<GroupItem, RowItem>;

    std::string title;
    ReportPDFScope scope;
    ReportPDFSummary summary;
    ReportPDFChart chart;
    std::vector<ReportPDFTableColumn> columns;
    ReportPDFTotals totals;
    bool groupsByDay = true;
    bool oneCompany = false;
    bool billsInIncrements = false;
    std::vector<ReportPDFPage> pages;
    std::string fileName;
    ExportBranding branding;
    bool showsEntries = true;
    bool showsTodos = true;
    std::optional<std::string> provisionalNote;
    std::string timeZone;

    ReportPDF() = default;
    // Lays the report out: header, summary sized to leave room for the chart on page 1, the
    // chart, then the entries table paginated under them. Reads nothing but its arguments
    // and the shared formatter caches.
    ReportPDF(const Report& report, const ReportPeriod& period, std::string scopeText,
              Instant exportedAt, std::string_view locale, const LevelNames& levelNames,
              ExportBranding branding, bool showsEntries, bool showsTodos, std::string title,
              const std::map<Uuid, std::string>& copySources);
    // An export document laid out with its own scope, title and switches, its times shown
    // in its zone, and the provisional note while questions are open.
    ReportPDF(const ExportReport& document, ExportBranding branding, Instant exportedAt,
              std::string_view locale);
    // A report of one company, or of all when no name is given, with every entry and to-do.
    ReportPDF(const Report& report, const ReportPeriod& period,
              const std::optional<std::string>& companyName, Instant exportedAt,
              std::string_view locale, const LevelNames& levelNames, ExportBranding branding);

    // "1 page · A4", "3 pages · A4".
    std::string pagesCaption() const;
    ReportPDFBrandingHeader header() const { return ReportPDFBrandingHeader(branding.branding); }
    std::string footer() const { return branding.branding.footer(timeZone); }
    // "Quib" with the product mark on, else the trimmed brand name, if any.
    std::optional<std::string> creator() const { return branding.branding.documentCreator(); }

    // Places header, summary and chart on page 1 and the table after them, repeating the
    // small header, the table head and the day's "(continued)" header on every later page.
    // The totals always share a page with the last row.
    static std::vector<ReportPDFPage> paginate(const std::vector<Item>& items, bool groupsByDay,
                                               int totalsLines, bool showsEntries,
                                               double summaryHeight, double chartHeight);

    friend bool operator==(const ReportPDF&, const ReportPDF&) = default;
};

}  // namespace quib
