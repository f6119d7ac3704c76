/*
 * Checks the data block that the HTML report carries and the JSON text written from it. A small
 * fixture builds a London report for May 2024, a test changes its entries, companies or range, and
 * input() wraps the result for ReportHTML. data() is inspected field by field for clipping,
 * splitting at midnight, ids, flat money and labels, while json() is compared as text. One test
 * holds json() against jsonText() of data(), since both have to give the same bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "export/ReportHTML.hpp"
#include "reports/ProjectSlice.hpp"
#include "support/Json.hpp"

// The builders here differ from the shared fixture's, so they live in this file's namespace.
namespace quib::htmldatatest {
namespace {

using namespace std::chrono;

const Calendar kLondon("Europe/London");

// The arguments are London wall time and the result is dereferenced unchecked, so they have to
// name a time that exists.
Instant at(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return *kLondon.instant(y, m, d, h, min, s);
}

Company company(const char* name, const char* color = "#F97316") {
    Company c;
    c.id = DerivedID::make({"company", name});
    c.name = name;
    c.currencyCode = "eur";
    c.colorHex = color;
    return c;
}

// The rate is in minor units: 8550 comes out in the block as 85.5.
Project project(const Company& owner, const char* name, BillingType type = BillingType::hourly,
                std::int64_t rateMinor = 0) {
    Project p;
    p.id = DerivedID::make({"project", name});
    p.companyId = owner.id;
    p.name = name;
    p.billingType = type;
    p.rateMinor = rateMinor;
    return p;
}

// No length is set, so the seconds the tests expect follow from start, end, range and now. The
// currency is EUR whatever the company's code says, so a test with another currency sets it
// afterwards.
ReportEntry entry(const Company& c, const Project& p, Instant start, std::optional<Instant> end,
                  std::int64_t amountMinor = 0) {
    ReportEntry e;
    e.id = DerivedID::make({"entry", p.name, std::to_string(start.time_since_epoch().count())});
    e.companyId = c.id;
    e.projectId = p.id;
    e.companyName = c.name;
    e.projectName = p.name;
    e.companyColorHex = c.colorHex;
    e.billingType = p.billingType;
    e.currency = Currency("EUR");
    e.startedAt = start;
    e.endedAt = end;
    e.amountMinor = amountMinor;
    return e;
}

// A report of one company and its projects, with the entries given.
struct HTMLDataFixture {
    // Members are initialised in the order they are declared, and both projects read acme's id, so
    // acme has to stay first.
    Company acme = company("Acme");
    Project site = project(acme, "Site", BillingType::hourly, 8550);
    Project fee = project(acme, "Fee", BillingType::fixedFee, 0);
    Report report;

    HTMLDataFixture() {
        report.calendar = kLondon;
        report.range = {at(2024, 5, 1), at(2024, 6, 1)};
        report.now = at(2024, 5, 20, 12);
        report.billingEnabled = true;
        CompanyTotal total;
        total.company = acme;
        total.projects = {ProjectTotal{site, 0, std::nullopt, 0, 0},
                          ProjectTotal{fee, 0, std::nullopt, 0, 0}};
        report.companies = {total};
        // The slices are built from the companies as they stand now; a test that adds a company
        // has to build them again.
        report.projects = ProjectSlice::build(report.companies, report.coloring);
    }

    // Call this after the report has been changed. Tests that change the report again also ask for
    // a new input.
    ReportHTMLInput input() const {
        ReportHTMLInput in;
        in.report = report;
        in.title = "May";
        in.generatedAt = at(2024, 6, 1, 10, 7, 9);
        in.calendar = kLondon;
        in.branding = ExportBranding::quibDefault();
        return in;
    }
};

// The parts last 90 and 75 minutes, 5400 and 4500 seconds. Of 1000 minor units the first earns
// 545.45 and the second 454.55, so they get 545 and 455, and nothing is lost in rounding.
TEST(ReportHTMLDataTest, AnEntryAcrossMidnightIsTwoPartsWithOneIdAndItsAmountSplit) {
    HTMLDataFixture f;
    f.report.entries = {entry(f.acme, f.site, at(2024, 5, 2, 22, 30), at(2024, 5, 3, 1, 15), 1000)};
    const auto d = ReportHTML::data(f.input());
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].id, "e1");
    EXPECT_EQ(d.entries[1].id, "e1");
    EXPECT_EQ(d.entries[0].start, "2024-05-02T22:30:00");
    EXPECT_EQ(d.entries[0].end, "2024-05-03T00:00:00");
    EXPECT_EQ(d.entries[1].start, "2024-05-03T00:00:00");
    EXPECT_EQ(d.entries[1].end, "2024-05-03T01:15:00");
    EXPECT_EQ(d.entries[0].seconds, 5400);
    EXPECT_EQ(d.entries[1].seconds, 4500);
    EXPECT_EQ(d.entries[0].amount, Decimal::fromText("5.45"));
    EXPECT_EQ(d.entries[1].amount, Decimal::fromText("4.55"));
}

// The parts sum to the amount whenever there is at least one weight. Of 100 over three equal
// weights, 33 goes to each and the one left over to the first, and a negative amount mirrors that.
// If the weights are all zero the first part takes everything, and no weights give no parts. The
// extremes of 64 bits must come through exactly, although a double cannot hold each whole number
// of that size.
TEST(ReportHTMLDataTest, ApportioningAlwaysAddsUp) {
    const struct {
        std::int64_t amount;
        std::vector<double> weights;
        std::vector<std::int64_t> parts;
    } cases[] = {
        {1000, {5400, 4500}, {545, 455}},
        {100, {1, 1, 1}, {34, 33, 33}},
        {-100, {1, 1, 1}, {-34, -33, -33}},
        {7, {}, {}},
        {7, {0}, {7}},
        {7, {0, 0}, {7, 0}},
        {1, {1, 1, 1, 1}, {1, 0, 0, 0}},
        {INT64_MAX, {1, 1}, {INT64_MAX / 2, INT64_MAX / 2 + 1}},
        {INT64_MAX, {1, 0}, {INT64_MAX, 0}},
        {INT64_MIN, {0, 1}, {0, INT64_MIN}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportHTML::apportion(c.amount, c.weights), c.parts) << c.amount;
    }
}

// Ids are numbered over the entries that are written, so the two left out leave no gap. The third
// entry is cut to the start of the range and keeps its one hour in May, and the running one ends
// at the report's now, noon on 20 May.
TEST(ReportHTMLDataTest, EntriesOutsideTheRangeOrOfNoLengthUseNoId) {
    HTMLDataFixture f;
    f.report.entries = {
        entry(f.acme, f.site, at(2024, 4, 1, 9), at(2024, 4, 1, 10)),        // before the range
        entry(f.acme, f.site, at(2024, 5, 4, 9), at(2024, 5, 4, 9)),          // zero length
        entry(f.acme, f.site, at(2024, 4, 30, 23), at(2024, 5, 1, 1)),        // starts before
        entry(f.acme, f.site, at(2024, 5, 20, 11), std::nullopt),             // running
    };
    const auto d = ReportHTML::data(f.input());
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].id, "e1");
    EXPECT_EQ(d.entries[0].start, "2024-05-01T00:00:00");
    EXPECT_EQ(d.entries[0].seconds, 3600);
    EXPECT_EQ(d.entries[1].id, "e2");
    EXPECT_EQ(d.entries[1].end, "2024-05-20T12:00:00");
    // A project with no entry in view is not written.
    ASSERT_EQ(d.companies.size(), 1u);
    ASSERT_EQ(d.companies[0].projects.size(), 1u);
    EXPECT_EQ(d.companies[0].projects[0].name, "Site");
    EXPECT_EQ(d.companies[0].projects[0].rate, Decimal::fromText("85.5"));
}

TEST(ReportHTMLDataTest, FlatMoneyAndItsCompany) {
    HTMLDataFixture f;
    // Index 1 is the fixed-fee project. Its 183600 minor units come out as 1836.
    f.report.companies[0].projects[1].flatMinor = 183600;
    // No time: the company is written only when the report is filtered to it.
    auto d = ReportHTML::data(f.input());
    EXPECT_TRUE(d.companies.empty());
    ASSERT_TRUE(d.flat.has_value());
    // The company is not in the block, so there is no id for the flat amount to point to; the
    // money is listed all the same.
    EXPECT_EQ(d.flat->at(0).companyId, std::nullopt);
    EXPECT_EQ(d.flat->at(0).amount, Decimal(1836));
    EXPECT_EQ(d.flat->at(0).currency, "EUR");

    // Filtering to the company brings it into the block without projects, and the flat amount and
    // the scope can then both refer to it as c1.
    f.report.companyIds = std::set<Uuid>{f.acme.id};
    d = ReportHTML::data(f.input());
    ASSERT_EQ(d.companies.size(), 1u);
    EXPECT_TRUE(d.companies[0].projects.empty());
    EXPECT_EQ(d.flat->at(0).companyId, "c1");
    EXPECT_EQ(d.scope.kind, "company");
    EXPECT_EQ(d.scope.companyId, "c1");
}

TEST(ReportHTMLDataTest, HiddenMoneyAndHiddenTodosLeaveNoTrace) {
    HTMLDataFixture f;
    ReportEntry e = entry(f.acme, f.site, at(2024, 5, 2, 9), at(2024, 5, 2, 10), 8550);
    e.planItemId = DerivedID::make({"todo", "copy"});
    e.planItemTitle = "Copy";
    f.report.entries = {e};
    // Gives the report flat money too, so that the search for its key further down has something
    // that must have been hidden.
    f.report.companies[0].projects[1].flatMinor = 5000;

    auto in = f.input();
    std::string text = ReportHTML::json(in);
    // The keys are first shown to be there, so their absence below is due to the two switches and
    // not to an entry without a to-do or an amount.
    EXPECT_NE(text.find(R"("todos":[{"id":"t1","title":"Copy"}])"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("todoId":"t1")"), std::string::npos);
    EXPECT_NE(text.find(R"("amount":85.5)"), std::string::npos);

    in.showMoney = false;
    in.showTodos = false;
    text = ReportHTML::json(in);
    // The keys themselves must be gone, not just empty. The quotes around them keep a search from
    // matching part of a longer key.
    for (const char* gone : {"\"currency\"", "\"rate\"", "\"amount\"", "\"flat\"", "\"todos\"",
                             "\"todoId\""}) {
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    }
    EXPECT_NE(text.find(R"("privacy":{"anonymisedNames":false,"hiddenMoney":true,"hiddenTodos":true})"),
              std::string::npos);
    // Hiding money leaves the billing flag true; that amounts were left out is told by the privacy
    // part alone.
    EXPECT_NE(text.find(R"("billing":{"enabled":true})"), std::string::npos);
}

// The upper bound is outside the period, so 2 to 9 March ends on the 8th. The label leaves out a
// month or year that both ends share and names a single day once. An empty range is written as its
// start day, where stepping back from the upper bound would give an end before the start.
TEST(ReportHTMLDataTest, PeriodLabels) {
    const struct {
        Instant lower;
        Instant upper;
        const char* start;
        const char* end;
        const char* label;
    } cases[] = {
        {at(2026, 3, 5), at(2026, 3, 6), "2026-03-05", "2026-03-05", "5 Mar 2026"},
        {at(2026, 3, 2), at(2026, 3, 9), "2026-03-02", "2026-03-08", "2 \u2013 8 Mar 2026"},
        {at(2026, 2, 24), at(2026, 3, 3), "2026-02-24", "2026-03-02", "24 Feb \u2013 2 Mar 2026"},
        {at(2025, 12, 29), at(2026, 1, 5), "2025-12-29", "2026-01-04",
         "29 Dec 2025 \u2013 4 Jan 2026"},
        {at(2026, 3, 5), at(2026, 3, 5), "2026-03-05", "2026-03-05", "5 Mar 2026"},  // empty
    };
    for (const auto& c : cases) {
        HTMLDataFixture f;
        f.report.range = {c.lower, c.upper};
        const auto d = ReportHTML::data(f.input());
        EXPECT_EQ(d.period.start, c.start);
        EXPECT_EQ(d.period.end, c.end);
        EXPECT_EQ(d.period.label, c.label);
    }
}

TEST(ReportHTMLDataTest, TheWholeBlockOfASmallReport) {
    HTMLDataFixture f;
    f.report.entries = {entry(f.acme, f.site, at(2024, 5, 2, 9), at(2024, 5, 2, 10, 30), 12825)};
    auto in = f.input();
    in.title = "Q&A <notes>";
    // The name is trimmed of its outer spaces, and the blank second text leaves no key in the
    // block.
    in.branding = ExportBranding(Branding("  North Studio ", " ", true, false), std::nullopt);
    // The source is looked up by entry id and becomes that entry's "from".
    in.copySources[f.report.entries[0].id] = "From Claude";
    // Keys stand in alphabetical order at each level, so a new key has to be put in its place
    // here. The amount fits the rate, 1.5 hours at 85.5 making 128.25. Entry times carry no
    // offset, while generatedAt does, +01:00 in June. The Fee project has no entry and does not
    // appear.
    EXPECT_EQ(
        ReportHTML::json(in),
        R"({"billing":{"enabled":true},"branding":{"name":"North Studio","showQuibBranding":true},)"
        R"("colorBy":"automatic","companies":[{"color":{"dark":"#F97316","light":"#EA580C"},)"
        R"("currency":"EUR","id":"c1","name":"Acme","projects":[{"color":{"dark":"#F97316",)"
        R"("light":"#EA580C"},"id":"p1","name":"Site","rate":85.5,"todos":[]}]}],"entries":)"
        R"([{"amount":128.25,"end":"2024-05-02T10:30:00","from":"From Claude","id":"e1",)"
        R"("projectId":"p1","seconds":5400,"start":"2024-05-02T09:00:00"}],"entriesTable":true,)"
        R"("generatedAt":"2024-06-01T10:07:09+01:00","levelNames":{"company":{"plural":)"
        R"("Companies","singular":"Company"},"project":{"plural":"Projects","singular":"Project"},)"
        R"("todo":{"plural":"To-dos","singular":"To-do"}},"period":{"end":"2024-05-31","label":)"
        R"("1 – 31 May 2024","start":"2024-05-01"},"privacy":{"anonymisedNames":false,)"
        R"("hiddenMoney":false,"hiddenTodos":false},"scope":{"kind":"all"},"timeZone":)"
        R"("Europe/London","title":"Q\u0026A \u003cnotes\u003e","version":1})");
    const std::string page = ReportHTML::render(in);
    EXPECT_NE(page.find("<title>Q&amp;A &lt;notes&gt;</title>"), std::string::npos);
    // Rendering the same input twice must give the same page, so nothing in it may depend on the
    // clock or on chance.
    EXPECT_EQ(page, ReportHTML::render(in));
}

TEST(ReportHTMLDataTest, ThePageWritesItsEntriesAsTheBlockWritesThem) {
    // The page writes each entry's parts as it makes them; the block read back from data()
    // is the reference. Amounts of every shape, parts across midnight, to-dos met again
    // after another, a copy's source that needs escapes, runs of one project, and entries
    // newest first, oldest first and out of order.
    HTMLDataFixture f;
    Company yen = company("Yen");
    yen.currencyCode = "jpy";
    Company dinar = company("Dinar");
    dinar.currencyCode = "bhd";
    const Project shop = project(yen, "Shop", BillingType::hourly, 1000);
    const Project port = project(dinar, "Port", BillingType::cappedHourly, 12345);
    for (const Company& c : {yen, dinar}) {
        CompanyTotal total;
        total.company = c;
        total.projects = {ProjectTotal{c.id == yen.id ? shop : port, 0, std::nullopt, 0, 0}};
        f.report.companies.push_back(total);
    }
    // Two companies were added after the fixture built its slices, so they are built again to
    // include the new projects.
    f.report.projects = ProjectSlice::build(f.report.companies, f.report.coloring);

    // 1001 splits evenly over 5400 and 4500 seconds, into 546 and 455.
    ReportEntry across = entry(f.acme, f.site, at(2024, 5, 2, 22, 30), at(2024, 5, 3, 1, 15), 1001);
    ReportEntry whole = entry(f.acme, f.site, at(2024, 5, 4, 9), at(2024, 5, 4, 10), 1500);
    ReportEntry tenths = entry(f.acme, f.site, at(2024, 5, 4, 11), at(2024, 5, 4, 12), 1510);
    ReportEntry cents = entry(f.acme, f.site, at(2024, 5, 5, 9), at(2024, 5, 5, 9, 1), 5);
    ReportEntry refund = entry(f.acme, f.site, at(2024, 5, 6, 9), at(2024, 5, 6, 10), -250);
    ReportEntry none = entry(f.acme, f.fee, at(2024, 5, 6, 11), at(2024, 5, 6, 12), 0);
    ReportEntry yenEntry = entry(yen, shop, at(2024, 5, 7, 9), at(2024, 5, 7, 10), 1000);
    yenEntry.currency = Currency("JPY");
    ReportEntry dinarEntry = entry(dinar, port, at(2024, 5, 7, 11), at(2024, 5, 7, 12), 12340);
    dinarEntry.currency = Currency("BHD");
    ReportEntry running = entry(f.acme, f.site, at(2024, 5, 20, 9), std::nullopt, 777);
    const Uuid draft = Uuid::random();
    const Uuid review = Uuid::random();
    // These three share one to-do, and in time order the review and an entry without a to-do come
    // between them, so the first to-do has to be found again under the id it already has.
    for (ReportEntry* e : {&across, &whole, &refund}) {
        e->planItemId = draft;
        e->planItemTitle = "Draft";
    }
    tenths.planItemId = review;
    tenths.planItemTitle = "Review";

    const std::vector<ReportEntry> oldestFirst = {across, whole,    tenths,     cents,  refund,
                                                  none,   yenEntry, dinarEntry, running};
    std::vector<ReportEntry> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());
    std::vector<ReportEntry> shuffled = {tenths, running, across,   dinarEntry, none,
                                         cents,  whole,   yenEntry, refund};
    // Two entries starting together: their ids decide.
    ReportEntry twin = whole;
    // Apart from the id, the twin equals the entry it was copied from. The copy source set below
    // belongs to the original's id alone, so swapping the two would change the text.
    twin.id = DerivedID::make({"entry", "twin"});
    shuffled.push_back(twin);

    for (const auto& [name, entries] :
         {std::pair{"newest first", newestFirst}, std::pair{"oldest first", oldestFirst},
          std::pair{"out of order", shuffled}}) {
        SCOPED_TRACE(name);
        f.report.entries = entries;
        for (const bool money : {true, false}) {
            auto in = f.input();
            in.showMoney = money;
            in.copySources[whole.id] = "From \"Claude\" & <co>";
            in.copySources[running.id] = "From Codex";
            const ReportHTMLData block = ReportHTML::data(in);
            // The entry across midnight gives two parts, so there is at least one part more than
            // there are entries.
            EXPECT_GE(block.entries.size(), entries.size() + 1);
            EXPECT_EQ(ReportHTML::json(in), ReportHTML::jsonText(block));
        }
    }
    // The amounts as the block holds them, to the last digit.
    f.report.entries = oldestFirst;
    const ReportHTMLData block = ReportHTML::data(f.input());
    std::vector<std::string> amounts;
    for (const auto& part : block.entries) {
        amounts.push_back(part.amount ? part.amount->text() : "-");
    }
    // Trailing zeros are dropped: 1500 reads 15, 1510 reads 15.1, and the dinar's 12340 with three
    // digits reads 12.34. The dash marks the fixed-fee entry with 0, which has no amount at all.
    // Ten parts come from nine entries because the first one is split.
    EXPECT_EQ(amounts, (std::vector<std::string>{"5.46", "4.55", "15", "15.1", "0.05", "-2.5", "-",
                                                 "1000", "12.34", "7.77"}));
}

// In January London's offset is zero, which is written as Z and not as +00:00.
TEST(ReportHTMLDataTest, GeneratedAtInWinterReadsZ) {
    HTMLDataFixture f;
    auto in = f.input();
    in.generatedAt = at(2026, 1, 14, 14, 7, 9);
    EXPECT_EQ(ReportHTML::data(in).generatedAt, "2026-01-14T14:07:09Z");
}

}  // namespace
}  // namespace quib::htmldatatest
