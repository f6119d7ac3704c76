/*
 * Builds reports from fixture entries, lays them out as ReportPDF and reads the finished pages
 * back. Entries come from FromReportFixture, pass through report() and layOut(), and allRows() and
 * allHeaders() flatten the blocks of the pages so that the tests can check texts in reading order.
 * The later tests use the shorter constructors and the one taking an ExportReport, and the last
 * one computes ReportPDFTotals without any pages.
 */
#include <gtest/gtest.h>

#include "../ExportFixture.hpp"
#include "export/pdf/ReportPDF.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using namespace exporttest;
using Kind = ReportPDFBlockKind;

// Fixed, because the scope prints it: this instant is expected back as "Exported 3 Jun 2024,
// 14:05".
const Instant kFromReportExportedAt = at(2024, 6, 3, 14, 5);

// Two companies, with North owning a billable and a non-billable project, so one report can mix
// owners and billing types. Projects refer to their company by id, so the companies must be
// declared before them.
struct FromReportFixture {
    Company north = company("North");
    Company south = company("South");
    Project site = project(north, "Site");
    Project app = project(south, "App");
    Project pro = project(north, "Pro bono", BillingType::nonBillable);

    // Makes an entry in May 2024. A project that is not North's is given to South, so entries for
    // a third company have to be made with entry() directly, as the dollar tests do. The amount is
    // in minor units: 9000 prints as €90.00.
    ReportEntry timed(const Project& p, int day, int hour, int minute, double seconds,
                      std::int64_t amount = 0) {
        const Company& owner = p.companyId == north.id ? north : south;
        ReportEntry e = entry(owner, p, at(2024, 5, day, hour, minute), seconds);
        e.amountMinor = amount;
        return e;
    }
};

// Lays out a report for May with the arguments most tests share; a test names only what it varies.
// The sources map goes from entry id to the text shown for where that entry came from.
ReportPDF layOut(const Report& r, std::string_view locale = "en_GB", bool showsTodos = true,
                 const std::map<Uuid, std::string>& sources = {}, bool showsEntries = true) {
    return ReportPDF(r, may(), "All Companies", kFromReportExportedAt, locale, LevelNames{},
                     ExportBranding::quibDefault(), showsEntries, showsTodos, "Time Report",
                     sources);
}

// Joins the rows of the pages in page order, so an index here is the row's position in the whole
// table, whatever page it landed on.
std::vector<ReportPDFRow> allRows(const ReportPDF& pdf) {
    std::vector<ReportPDFRow> rows;
    for (const auto& page : pdf.pages) {
        for (auto& row : page.rows()) rows.push_back(row);
    }
    return rows;
}

// A day that runs over a page break appears here more than once, because its continued header is a
// block of its own.
std::vector<ReportPDFGroupHeader> allHeaders(const ReportPDF& pdf) {
    std::vector<ReportPDFGroupHeader> headers;
    for (const auto& page : pdf.pages) {
        for (auto& header : page.groupHeaders()) headers.push_back(header);
    }
    return headers;
}

TEST(ReportPDFFromReportTest, RowsOfSeveralCompanies) {
    FromReportFixture f;
    // 5400 seconds from 09:00 give the "09:00 – 10:30" expected below.
    ReportEntry withTodo = f.timed(f.site, 2, 9, 0, 5400, 9000);
    withTodo.planItemTitle = "Homepage";
    ReportEntry running = f.timed(f.app, 2, 14, 30, 65);
    // Without an end the entry is still running: its time reads "now" in place of an end, and its
    // billed time is a dash even though the report bills in increments.
    running.endedAt.reset();
    ReportEntry free = f.timed(f.pro, 3, 8, 15, 1800);
    free.billedSeconds = 1800;
    // The entries are passed with 3 May first, then the 14:30 entry of 2 May before the 09:00 one.
    // The rows keep that order within 2 May, so they are not sorted by start time.
    Report r = report({f.north, f.south}, {f.site, f.pro, f.app}, {free, running, withTodo});
    r.billingIncrementMinutes = 15;
    const ReportPDF pdf = layOut(r);

    EXPECT_FALSE(pdf.oneCompany);
    EXPECT_TRUE(pdf.billsInIncrements);
    EXPECT_TRUE(pdf.groupsByDay);
    const auto rows = allRows(pdf);
    ASSERT_EQ(rows.size(), 3u);
    // Newest day first; within a day the report's order.
    EXPECT_EQ(rows[0].id, free.id);
    EXPECT_EQ(rows[0].todo, "\u2014");
    EXPECT_FALSE(rows[0].hasTodo);
    EXPECT_EQ(rows[0].name, "North");
    EXPECT_EQ(rows[0].detail, "Pro bono");
    EXPECT_EQ(rows[0].time, "08:15 \u2013 08:45");
    EXPECT_EQ(rows[0].duration, "30m 00s");
    EXPECT_EQ(rows[0].billed, "30m");
    // A non-billable project shows a dash, while the running entry on a billable project shows a
    // formatted zero. The two cases must stay distinguishable.
    EXPECT_EQ(rows[0].amount, "\u2014");

    EXPECT_EQ(rows[1].id, running.id);
    EXPECT_EQ(rows[1].time, "14:30 \u2013 now");
    EXPECT_TRUE(rows[1].isRunning);
    EXPECT_EQ(rows[1].duration, "1m 05s");
    EXPECT_EQ(rows[1].billed, "\u2014");
    EXPECT_EQ(rows[1].amount, Currency("EUR").formatMinor(0, "en_GB"));

    EXPECT_EQ(rows[2].todo, "Homepage");
    EXPECT_TRUE(rows[2].hasTodo);
    EXPECT_EQ(rows[2].time, "09:00 \u2013 10:30");
    EXPECT_EQ(rows[2].amount, "\u20AC90.00");
    // The row takes its colour from the report's slice for the project, so that table and chart
    // agree.
    EXPECT_EQ(rows[2].colorHex, r.slice(f.site.id)->colorHex);

    // One currency: its code heads the amount column.
    EXPECT_EQ(pdf.columns.back().title, "Amount (EUR)");
    // With several companies the name column carries both names: the company as the row's name,
    // the project as its detail.
    EXPECT_EQ(pdf.columns[1].kind, ReportPDFColumnKind::companyProject);
}

TEST(ReportPDFFromReportTest, DayHeadersCountAndRepeat) {
    FromReportFixture f;
    // The three entries of 2 May add up to 3600 + 1800 + 60 = 5460 seconds, which is "1h 31m"; the
    // single entry of 4 May is 600 seconds, "10m".
    const Report r = report({f.north}, {f.site},
                            {f.timed(f.site, 4, 9, 0, 600), f.timed(f.site, 2, 9, 0, 3600),
                             f.timed(f.site, 2, 11, 0, 1800), f.timed(f.site, 2, 13, 0, 60)});
    const ReportPDF pdf = layOut(r);
    const auto headers = allHeaders(pdf);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].title, "Saturday 4 May");
    EXPECT_EQ(headers[0].count, "1 entry");
    EXPECT_EQ(headers[0].total, "10m");
    EXPECT_EQ(headers[1].day.string(), "2024-05-02");
    EXPECT_EQ(headers[1].count, "3 entries");
    EXPECT_EQ(headers[1].total, "1h 31m");
    EXPECT_FALSE(headers[1].isContinued);
    // The continued form changes the title but keeps the count of the whole day, not of the rows
    // left on the new page.
    EXPECT_EQ(headers[1].continuedHeader().title, "Thursday 2 May (continued)");
    EXPECT_EQ(headers[1].continuedHeader().count, "3 entries");
}

TEST(ReportPDFFromReportTest, ContinuedHeadersOpenPagesOfTheirDay) {
    FromReportFixture f;
    std::vector<ReportEntry> entries;
    // Sixty entries of 30 seconds on one day, starting at 08:00, 08:01 and so on to 08:59.
    for (int i = 0; i < 60; ++i) entries.push_back(f.timed(f.site, 6, 8, i % 60, 30, 0));
    const Report r = report({f.north}, {f.site}, entries);
    const ReportPDF pdf = layOut(r);
    // Even at the smallest row height of 20.25, sixty rows need 1215 points, far more than the
    // 768.75 at which the table area ends.
    ASSERT_GE(pdf.pages.size(), 2u);
    const auto& second = pdf.pages[1];
    // A later page opens with the small header and the table head; the day's header comes only
    // after these two.
    EXPECT_EQ(second.blocks[0].kind, Kind::smallHeader());
    EXPECT_EQ(second.blocks[1].kind, Kind::tableHead());
    const auto headers = second.groupHeaders();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().title, "Monday 6 May (continued)");
    EXPECT_EQ(headers.front().count, "60 entries");
    EXPECT_EQ(allRows(pdf).size(), 60u);
    EXPECT_TRUE(pdf.pages.back().hasTotals());
    // The last page's number and the page count must be the same.
    EXPECT_EQ(pdf.pages.back().pageText(), "Page " + std::to_string(pdf.pages.size()) + " of " +
                                              std::to_string(pdf.pages.size()));
}

TEST(ReportPDFFromReportTest, OneCompanyNamesRowsByProjectAndSourcesJoinTheDetail) {
    FromReportFixture f;
    const ReportEntry copy = f.timed(f.site, 2, 9, 0, 600);
    const ReportEntry own = f.timed(f.pro, 2, 10, 0, 600);
    Report r = report({f.north}, {f.site, f.pro}, {own, copy});
    // The report is narrowed to North alone. The company name would then repeat on each row, so
    // rows are named by their project and carry no detail.
    r.companyIds = std::set<Uuid>{f.north.id};
    // Only the copied entry has a source; the other one shows that a row without a source stays on
    // one line.
    const std::map<Uuid, std::string> sources{{copy.id, "From Claude"}};

    const ReportPDF shown = layOut(r, "en_GB", true, sources);
    EXPECT_TRUE(shown.oneCompany);
    auto rows = allRows(shown);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Pro bono");
    EXPECT_EQ(rows[0].detail, std::nullopt);
    EXPECT_FALSE(rows[0].isTwoLines());
    EXPECT_EQ(rows[1].detail, std::nullopt);
    // While the to-do column is shown, the source has a field of its own and makes the row two
    // lines high.
    EXPECT_EQ(rows[1].source, "From Claude");
    EXPECT_TRUE(rows[1].isTwoLines());

    const ReportPDF hidden = layOut(r, "en_GB", false, sources);
    rows = allRows(hidden);
    // With the to-do column hidden, the source moves into the detail and its own field is empty,
    // so it is not printed twice.
    EXPECT_EQ(rows[1].detail, "From Claude");
    EXPECT_EQ(rows[1].source, std::nullopt);
    // Without the to-do column the name column reaches the margin.
    EXPECT_EQ(hidden.columns.front().kind, ReportPDFColumnKind::project);
    EXPECT_EQ(hidden.columns.front().x, 42);

    // The South entry is on 3 May and comes first, so the copied entry is the third row. Its
    // detail already holds the project, and the source is added after a middle dot.
    Report several = report({f.north, f.south}, {f.site, f.pro, f.app},
                            {own, copy, f.timed(f.app, 3, 9, 0, 60)});
    rows = allRows(layOut(several, "en_GB", false, sources));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].detail, "Site \u00B7 From Claude");
}

TEST(ReportPDFFromReportTest, MoneyFollowsTheBillingSwitchAndTheCurrencies) {
    FromReportFixture f;
    // This company is not part of the fixture. Its currency code and the currency of its entry are
    // set separately, and both must say USD for the report to be mixed.
    Company dollars = company("Dollars");
    dollars.currencyCode = "USD";
    const Project us = project(dollars, "US");
    ReportEntry inDollars = entry(dollars, us, at(2024, 5, 7, 9), 3600);
    inDollars.currency = Currency("USD");
    inDollars.amountMinor = 6000;
    const ReportEntry inEuros = f.timed(f.site, 7, 11, 0, 3600, 6000);

    const ReportPDF mixed = layOut(report({f.north, dollars}, {f.site, us}, {inDollars, inEuros}));
    // No single code can head the column when currencies differ, so the title is plain and each
    // amount carries its own code.
    EXPECT_EQ(mixed.columns.back().title, "Amount");
    // Five columns without a billing increment; a report that has one gets a sixth, as the test
    // without entries shows.
    EXPECT_EQ(mixed.columns.size(), 5u);
    const auto rows = allRows(mixed);
    EXPECT_EQ(rows[0].amount, "US$60.00 USD");
    EXPECT_EQ(rows[1].amount, "\u20AC60.00 EUR");

    // The last argument turns money off. The amount column goes, duration becomes the last column,
    // and the totals line ends with the time.
    const ReportPDF off = layOut(report({f.north}, {f.site}, {inEuros}, false));
    EXPECT_EQ(off.columns.size(), 4u);
    EXPECT_EQ(off.columns.back().kind, ReportPDFColumnKind::duration);
    EXPECT_EQ(allRows(off)[0].amount, "");
    EXPECT_EQ(allRows(off)[0].billed, std::nullopt);
    EXPECT_EQ(off.totals.text(), "1 entry \u00B7 1h 00m 00s");
}

TEST(ReportPDFFromReportTest, TwelveHourLocalesUsePlainSpaces) {
    FromReportFixture f;
    // Locale data may put a narrow no-break space before AM and PM. The text expected below has
    // ordinary spaces, so such a character would make the comparison fail.
    const ReportPDF pdf = layOut(report({f.north}, {f.site}, {f.timed(f.site, 2, 9, 5, 3600)}), "en_US");
    EXPECT_EQ(allRows(pdf)[0].time, "9:05 AM \u2013 10:05 AM");
}

TEST(ReportPDFFromReportTest, WithoutEntriesOnlyPageOneHeadSummaryAndChart) {
    FromReportFixture f;
    Report r = report({f.north}, {f.site}, {f.timed(f.site, 2, 9, 0, 600, 1000)});
    r.billingIncrementMinutes = 15;
    // The final false leaves out the entries. Columns and totals are still worked out, but the
    // single page ends after the chart.
    const ReportPDF pdf = layOut(r, "en_GB", true, {}, false);
    ASSERT_EQ(pdf.pages.size(), 1u);
    ASSERT_EQ(pdf.pages[0].blocks.size(), 3u);
    EXPECT_EQ(pdf.pages[0].blocks[2].kind, Kind::chart());
    // The layout takes the block heights from the summary and the chart themselves, so a change in
    // either must reach its block.
    EXPECT_EQ(pdf.pages[0].blocks[1].height, pdf.summary.height());
    EXPECT_EQ(pdf.pages[0].blocks[2].height, pdf.chart.height);
    EXPECT_EQ(pdf.columns.size(), 6u);
    EXPECT_EQ(pdf.totals.count, "1 entry");
    // The report bills in increments, but timed() sets no billed seconds, so the billed total is a
    // dash and not zero.
    EXPECT_EQ(pdf.totals.billed, "\u2014");
}

TEST(ReportPDFFromReportTest, HourBucketsGiveATimelineAndAFlatTable) {
    FromReportFixture f;
    Report r = report({f.north}, {f.site},
                      {f.timed(f.site, 2, 11, 0, 600), f.timed(f.site, 2, 9, 0, 600)});
    // The end is exclusive: midnight of 3 May closes a range whose last day is 2 May, which is why
    // the file name below has the same date twice.
    r.range = InstantRange{at(2024, 5, 2), at(2024, 5, 3)};
    ReportBucket bucket;
    bucket.unit = ReportBucketUnit::hour;
    // One bucket with the hour unit is enough to switch the chart to a timeline and the table to
    // plain rows without day headers.
    r.buckets = {bucket};
    const ReportPDF pdf = layOut(r);
    EXPECT_FALSE(pdf.groupsByDay);
    EXPECT_EQ(pdf.chart.title, "TIMELINE");
    EXPECT_TRUE(allHeaders(pdf).empty());
    EXPECT_EQ(allRows(pdf).size(), 2u);
    EXPECT_EQ(pdf.fileName, "quib-report-2024-05-02-to-2024-05-02.pdf");
}

TEST(ReportPDFFromReportTest, DocumentFields) {
    FromReportFixture f;
    const Report r = report({f.north}, {f.site}, {f.timed(f.site, 2, 9, 0, 600)});
    const ReportPDF pdf = layOut(r);
    // May's range ends at midnight of 1 June: its last day is 31 May.
    EXPECT_EQ(pdf.fileName, "quib-report-2024-05-01-to-2024-05-31.pdf");
    EXPECT_EQ(pdf.timeZone, "Europe/London");
    EXPECT_EQ(pdf.title, "Time Report");
    EXPECT_EQ(pdf.scope.subtitle(), "May 2024 \u00B7 1 \u2013 31 May \u00B7 All Companies");
    EXPECT_EQ(pdf.scope.exported, "Exported 3 Jun 2024, 14:05");
    EXPECT_EQ(pdf.provisionalNote, std::nullopt);
    EXPECT_EQ(pdf.pages[0].blocks[0].kind, Kind::header());
    EXPECT_EQ(pdf.pages[0].blocks[1].kind, Kind::summary());
    // Block 2, between the summary and the table head, is the chart; the table starts only after
    // it.
    EXPECT_EQ(pdf.pages[0].blocks[3].kind, Kind::tableHead());

    // The shorter constructor leaves out the title, the to-do switch and the sources; the title
    // defaults to "Time Report" and to-dos are shown.
    const ReportPDF company(r, may(), std::optional<std::string>("North"), kFromReportExportedAt,
                            "en_GB", LevelNames{}, ExportBranding::quibDefault());
    EXPECT_EQ(company.scope.parts.back(), "North");
    EXPECT_EQ(company.title, "Time Report");
    EXPECT_TRUE(company.showsTodos);
    LevelNames personal;
    personal.preset = LevelNames::Preset::personal;
    // Without a name for the scope, the text comes from the level names: the personal preset calls
    // it "All Areas".
    const ReportPDF all(r, may(), std::nullopt, kFromReportExportedAt, "en_GB", personal,
                        ExportBranding::quibDefault());
    EXPECT_EQ(all.scope.parts.back(), "All Areas");
    // The scope's text is not part of the page blocks, so two layouts that differ only in that
    // name have equal pages.
    EXPECT_EQ(all.pages, layOut(r).pages);
}

TEST(ReportPDFFromReportTest, AnExportCarriesItsZoneScopeAndProvisionalNote) {
    FromReportFixture f;
    Report r = report({f.north, f.south}, {f.site, f.app},
                      {f.timed(f.site, 2, 9, 0, 600), f.timed(f.app, 3, 9, 0, 600)});
    // The zone is set on the context before the options are built from it. It differs from the
    // report's London zone, so the check below tells which of the two the PDF uses.
    ExportContext c = context({area(f.north), area(f.south)});
    c.timeZone = "America/New_York";
    ExportOptions options(c, ExportFormat::pdf);
    options.setTodos(false);
    options.setAreaIds(ExportOptions::AreaSet{f.north.id});
    const ExportReport document(r, options);

    const ReportPDF pdf(document, ExportBranding::quibDefault(), kFromReportExportedAt, "en_GB");
    EXPECT_EQ(pdf.timeZone, "America/New_York");
    // Title, scope and to-do switch come from the export document here and are not passed as
    // separate arguments.
    EXPECT_EQ(pdf.scope.parts.back(), document.scopeText());
    EXPECT_EQ(pdf.title, document.title);
    EXPECT_FALSE(pdf.showsTodos);
    EXPECT_EQ(pdf.provisionalNote, std::nullopt);

    r.openQuestions.push_back(ReportQuestion{});
    // One open question is enough for the note. A new ExportReport is built after adding it.
    const ReportPDF open(ExportReport(r, options), ExportBranding::quibDefault(),
                         kFromReportExportedAt, "en_GB");
    EXPECT_EQ(open.provisionalNote, "Some figures are provisional and may still change.");
}

TEST(ReportPDFTotalsTest, FlatMoneyGetsItsOwnLines) {
    FromReportFixture f;
    Company dollars = company("Dollars");
    dollars.currencyCode = "USD";
    const Project us = project(dollars, "US");
    // The retainer has no entries. Its money comes in only through the map of flat amounts given
    // to companyTotals below.
    const Project retainer = project(f.north, "Retainer", BillingType::monthlyRetainer);
    ReportEntry inDollars = entry(dollars, us, at(2024, 5, 7, 9), 3600);
    inDollars.currency = Currency("USD");
    inDollars.amountMinor = 6000;
    Report r;
    r.calendar = london();
    r.range = InstantRange{at(2024, 5, 1), at(2024, 6, 1)};
    r.entries = {inDollars};
    // The order matters: the company totals read r.entries, and the currency totals are derived
    // from the company totals. 50000 minor units are the €500.00 expected below.
    r.companies = Report::companyTotals({f.north, dollars}, {retainer, us}, r.entries, true,
                                        std::map<Uuid, std::int64_t>{{retainer.id, 50000}});
    r.currencies = Report::currencyTotals(r.companies, true);
    r.totalSeconds = 3600;
    const ReportAmounts amounts(r, "en_GB");
    const ReportPDFTotals totals = ReportPDFTotals::of(r, amounts);
    // The main amounts hold only money earned by entries, so the euro line is zero although the
    // retainer brings €500.00. Flat money and the overall total follow as extras.
    EXPECT_EQ(totals.amounts, (std::vector<std::string>{"\u20AC0.00 EUR", "US$60.00 USD"}));
    ASSERT_EQ(totals.extras.size(), 2u);
    EXPECT_EQ(totals.extras[0].label, "Retainers and fixed fees");
    EXPECT_EQ(totals.extras[0].amount, "\u20AC500.00 EUR");
    EXPECT_EQ(totals.extras[1].label, "Total");
    EXPECT_EQ(totals.extras[1].amount, "\u20AC500.00 EUR \u00B7 US$60.00 USD");
    // Two amounts and two extras make four lines; pagination uses this number to set the height of
    // the totals block.
    EXPECT_EQ(totals.lines(), 4);
    EXPECT_EQ(totals.billed, std::nullopt);

    Report none = r;
    none.currencies.clear();
    none.companies.clear();
    // With no currency left there is still one amount, a dash, so the block keeps one line and
    // never shrinks to nothing.
    const ReportPDFTotals empty = ReportPDFTotals::of(none, ReportAmounts(none, "en_GB"));
    EXPECT_EQ(empty.amounts, std::vector<std::string>{"\u2014"});
    EXPECT_EQ(empty.lines(), 1);
    EXPECT_TRUE(empty.extras.empty());
}

}  // namespace
}  // namespace quib
