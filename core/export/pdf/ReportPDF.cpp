/*
 * Turns a report into a finished page plan: rows, headings and figures are prepared first, then
 * stacked top to bottom as blocks with a position and height. The constructors all end in one that
 * gathers the parts and builds a flat item list, in which day headers come before their rows when
 * the report groups by day. That list goes to the paginator, which keeps a cursor down the current
 * page and starts another page when a block would not fit. Page breaks depend on the heights of
 * the summary, chart and totals, so these must be settled before the pages are made.
 */
#include "export/pdf/ReportPDF.hpp"

#include <unordered_map>

#include "export/ReportCSV.hpp"
#include "export/pdf/ReportPDFLayout.hpp"
#include "reports/ReportDayGroup.hpp"

namespace quib {

ReportPDF::ReportPDF(const Report& report, const ReportPeriod& period, std::string scopeText,
                     Instant exportedAt, std::string_view locale, const LevelNames& levelNames,
                     ExportBranding branding_, bool showsEntries_, bool showsTodos_,
                     std::string title_, const std::map<Uuid, std::string>& copySources)
    : title(std::move(title_)),
      scope(report, period, std::move(scopeText), exportedAt, locale),
      chart(report, locale, levelNames),
      groupsByDay(ReportDayGroup::groupsByDay(report)),
      oneCompany(report.isOneCompany()),
      billsInIncrements(report.billingIncrementMinutes > 0),
      fileName(ReportCSV::fileName(report, "report", "pdf", report.calendar)),
      branding(std::move(branding_)),
      showsEntries(showsEntries_),
      showsTodos(showsTodos_),
      timeZone(report.calendar.zoneId()) {
    const ReportAmounts amounts(report, std::string(locale));
    // The chart's height sets how many items the summary may hold, so the chart must be built
    // before this line.
    summary = ReportPDFSummary(report, ReportPDFSummary::maxItems(chart.height),
                               ReportPDFSummary::maxBillable(chart.height, billsInIncrements),
                               locale, levelNames);
    // With billing off there is no heading here and no amounts in the row settings below, so
    // columns and rows agree.
    const std::optional<std::string> amountHeading =
        report.billingEnabled ? std::optional<std::string>(amounts.heading()) : std::nullopt;
    columns = ReportPDFTableColumn::columns(oneCompany, billsInIncrements, amountHeading,
                                            showsTodos, levelNames);
    totals = ReportPDFTotals::of(report, amounts);

    std::vector<Item> items;
    if (showsEntries) {
        ReportPDFRow::Settings settings{oneCompany, billsInIncrements, showsTodos, std::nullopt};
        if (report.billingEnabled) settings.amounts = amounts;
        // One clock text helper is passed to every row of the document.
        ReportPDFClockTexts clock(report.calendar, locale);
        // Each row takes its colour from its project's share of the report: found by id once
        // per project, not by a walk of every project per row.
        std::unordered_map<Uuid, const ProjectSlice*> slices;
        slices.reserve(report.projects.size());
        // The map holds pointers into the report's own project list, which stays unchanged while
        // the rows are built. If an id came twice, the first slice would win.
        for (const ProjectSlice& slice : report.projects) slices.emplace(slice.projectId, &slice);
        const auto rowOf = [&](const ReportEntry& entry) {
            const auto found = copySources.find(entry.id);
            const std::optional<std::string> source =
                found == copySources.end() ? std::nullopt
                                           : std::optional<std::string>(found->second);
            // An entry whose project has no slice still gets a row; it is handed a null slice.
            const auto slice = slices.find(entry.projectId);
            return ReportPDFRow::of(entry, slice == slices.end() ? nullptr : slice->second,
                                    settings, source, clock);
        };
        if (groupsByDay) {
            // At most one header per entry when no group is empty: 10 entries over 4 days give 14
            // items, and over 10 days 20.
            items.reserve(report.entries.size() * 2);
            for (const ReportDayGroup& group : ReportDayGroup::groups(report)) {
                const ReportPDFGroupHeader header =
                    ReportPDFGroupHeader::of(group, report.calendar, locale);
                // Each row carries the continued form of its day's header, so that a page break
                // before the row can repeat the day without searching back for it.
                const ReportPDFGroupHeader continued = header.continuedHeader();
                items.emplace_back(GroupItem{header});
                for (const ReportEntry& entry : group.entries) {
                    items.emplace_back(RowItem{rowOf(entry), continued});
                }
            }
        } else {
            items.reserve(report.entries.size());
            for (const ReportEntry& entry : report.entries) {
                items.emplace_back(RowItem{rowOf(entry), std::nullopt});
            }
        }
    }
    // With entries hidden the item list is empty, and the flag tells that apart from a shown table
    // that has no rows.
    pages =
        paginate(items, groupsByDay, totals.lines(), showsEntries, summary.height(), chart.height);
}

ReportPDF::ReportPDF(const ExportReport& document, ExportBranding branding_, Instant exportedAt,
                     std::string_view locale)
    : ReportPDF(document.report, document.period, document.scopeText(), exportedAt, locale,
                document.levelNames, std::move(branding_), document.showsEntries,
                document.showsTodos, document.title, document.copySources) {
    // Replaces the zone the delegated constructor took from the report's calendar. The pages are
    // already laid out here, so neither this nor the note affects the breaks.
    timeZone = document.timeZone;
    provisionalNote = document.provisionalNote();
}

// Without a company name the scope text covers all companies. Entries and to-dos are both shown,
// and no row has a copy source.
ReportPDF::ReportPDF(const Report& report, const ReportPeriod& period,
                     const std::optional<std::string>& companyName, Instant exportedAt,
                     std::string_view locale, const LevelNames& levelNames,
                     ExportBranding branding_)
    : ReportPDF(report, period, companyName ? *companyName : ReportPDFScope::all(levelNames),
                exportedAt, locale, levelNames, std::move(branding_), true, true,
                std::string(ReportPDFScope::title), {}) {}

// Gives "1 page · A4" for one page and "3 pages · A4" for three.
std::string ReportPDF::pagesCaption() const {
    const std::string count =
        pages.size() == 1 ? "1 page" : std::to_string(pages.size()) + " pages";
    return count + " \u00B7 A4";
}

namespace {

using L = ReportPDFLayout;
using BlockKind = ReportPDFBlockKind;

class Paginator {
public:
    Paginator(bool groupsByDay, double totalsHeight)
        : groupsByDay_(groupsByDay), totalsHeight_(totalsHeight) {}

    // Puts the block at the cursor and moves the cursor past it. Nothing is checked here: callers
    // test the fit first.
    void place(BlockKind kind, double height) {
        current_.push_back({std::move(kind), cursor_, height});
        cursor_ += height;
    }

    void beginNewPage() {
        closePage();
        place(BlockKind::smallHeader(), L::smallHeaderHeight);
        place(BlockKind::tableHead(), L::tableHeadHeight);
    }

    void closePage() {
        pages_.push_back(std::move(current_));
        // A moved-from vector has no promised content, so it is emptied before the next page uses
        // it.
        current_.clear();
        cursor_ = 0;
    }

    double rowHeight(const ReportPDFRow& row) const {
        return L::rowHeight(row.isTwoLines(), groupsByDay_);
    }

    // The limit is inclusive: a block ending exactly on the table's bottom edge still fits.
    bool fits(double bottom) const { return bottom <= L::tableBottom; }

    // Closes the last page, then numbers them all, since the total is known only now. The blocks
    // are moved out, so this can be called once.
    std::vector<ReportPDFPage> finish() {
        closePage();
        std::vector<ReportPDFPage> result;
        const int count = static_cast<int>(pages_.size());
        for (int i = 0; i < count; ++i) {
            result.push_back({i + 1, count, std::move(pages_[static_cast<std::size_t>(i)])});
        }
        return result;
    }

    double cursor_ = 0;
    const bool groupsByDay_;
    const double totalsHeight_;
    std::vector<ReportPDFBlock> current_;
    std::vector<std::vector<ReportPDFBlock>> pages_;
};

}  // namespace

std::vector<ReportPDFPage> ReportPDF::paginate(const std::vector<Item>& items, bool groupsByDay,
                                               int totalsLines, bool showsEntries,
                                               double summaryHeight, double chartHeight) {
    Paginator pager(groupsByDay, L::totalsHeight(totalsLines));
    const double totals = pager.totalsHeight_;
    pager.place(BlockKind::header(), L::headerHeight);
    pager.place(BlockKind::summary(), summaryHeight);
    pager.place(BlockKind::chart(), chartHeight);
    // Without entries the document is a single page with no table and no totals block.
    if (!showsEntries) return pager.finish();

    // The empty case is split off because size() - 1 would wrap round to a huge index.
    const std::size_t last = items.empty() ? 0 : items.size() - 1;
    auto isLast = [&](std::size_t index) { return !items.empty() && index == last; };

    // Room the table head must leave for what follows it: the first day header and its
    // first row, or the first row alone, with the totals when that row ends the table.
    double needed = items.empty() ? totals : 0;
    // A day header adds its height and goes on to its row; a row adds its own and stops. A header
    // with the report's only row therefore needs header, row and totals together.
    for (std::size_t i = 0; i < items.size() && i < 2; ++i) {
        if (std::holds_alternative<GroupItem>(items[i])) {
            needed += L::groupHeaderHeight;
            continue;
        }
        needed += pager.rowHeight(std::get<RowItem>(items[i]).row) + (isLast(i) ? totals : 0);
        break;
    }
    bool pageClosed = false;
    if (needed + L::tableHeadHeight + pager.cursor_ > L::tableBottom) {
        pager.beginNewPage();
        pageClosed = true;
    } else {
        pager.place(BlockKind::tableHead(), L::tableHeadHeight);
    }

    bool afterRow = false;
    bool started = false;
    // The first item after a table head that stands alone at the top of a page is placed
    // there whatever its height: a new page would not give it more room.
    auto mayBreak = [&] { return started || !pageClosed; };

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const auto* group = std::get_if<GroupItem>(&items[i])) {
            double bottom = pager.cursor_ + L::groupHeaderHeight;
            if (i + 1 < items.size()) {
                // Looks ahead to the day's first row so that the header is not left alone at the
                // foot of a page.
                if (const auto* next = std::get_if<RowItem>(&items[i + 1])) {
                    bottom += pager.rowHeight(next->row) + (isLast(i + 1) ? totals : 0);
                }
            }
            if (!pager.fits(bottom) && mayBreak()) {
                pager.beginNewPage();
                pageClosed = true;
            }
            pager.place(BlockKind::group(group->header), L::groupHeaderHeight);
            afterRow = false;
        } else {
            const auto& item = std::get<RowItem>(items[i]);
            // The divider belongs to the lower of two adjacent rows and is part of its height; a
            // row right below a header has none.
            double height = pager.rowHeight(item.row) + (afterRow ? L::rowDivider : 0);
            // The last row also needs room for the totals, so it moves to the next page with them
            // rather than leave them there alone.
            const double reserve = isLast(i) ? totals : 0;
            if (!pager.fits(pager.cursor_ + height + reserve) && mayBreak()) {
                pager.beginNewPage();
                pageClosed = true;
                if (item.continued) {
                    pager.place(BlockKind::group(*item.continued), L::groupHeaderHeight);
                }
                afterRow = false;
                // The row now follows a table head or a repeated day header, so the height is
                // taken again without the divider.
                height = pager.rowHeight(item.row);
            }
            pager.place(BlockKind::row(item.row, afterRow), height);
            afterRow = true;
        }
        started = true;
    }

    // Needs no fit test of its own: the last row's check, or the table head's when there are no
    // items, already counted this height.
    pager.place(BlockKind::totals(), totals);
    return pager.finish();
}

}  // namespace quib
