/*
 * Checks the CSV texts of a report byte for byte: headers, entry rows, the summary, cell quoting,
 * the formula guard, amounts and the file's leading bytes. The builders make a May 2024 report in
 * London time, and the tests fill in its entries or totals and compare what ReportCSV returns. Two
 * tests write many entries together and then each one alone, so that anything carried over from
 * one row to the next shows up as a difference. The last two compare the date and time texts with
 * ICU's, and the stateful ReportWallTexts with the plain functions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "export/ReportCSV.hpp"
#include "export/ReportWallTexts.hpp"
#include "model/FormatterCache.hpp"
#include "support/Instant.hpp"

// The builders here differ from the shared fixture's, so they live in this file's namespace.
namespace quib::csvtest {
namespace {

using namespace std::chrono;
using Level = LevelNames::Level;
using Preset = LevelNames::Preset;

// The tests' dates in May fall in British summer time, so a wall time here is one hour ahead of
// UTC.
const Calendar kLondon("Europe/London");

// Reads its arguments as London wall time. The result is dereferenced without a check, so pass
// only dates and times that exist.
Instant at(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return *kLondon.instant(y, m, d, h, min, s);
}

// The id is made from the name alone, so companies meant to be different need different names.
Company company(const char* name, const char* code = "eur") {
    Company c;
    c.id = DerivedID::make({"company", name});
    c.name = name;
    c.currencyCode = code;
    c.colorHex = "#F97316";
    return c;
}

// The owner's name is not part of the id, so two companies' projects should not share a name in
// one test.
Project project(const Company& owner, const char* name, BillingType type = BillingType::hourly) {
    Project p;
    p.id = DerivedID::make({"project", name});
    p.companyId = owner.id;
    p.name = name;
    p.billingType = type;
    return p;
}

// The length is given by the caller and not worked out from start and end, so the two have to be
// kept in step by hand. Billed length and amount are left at their defaults, for a test to set
// when it needs them. The id comes from the project's name and the start, so two entries of one
// project need different starts.
ReportEntry entry(const Company& c, const Project& p, Instant start, std::optional<Instant> end,
                  double seconds) {
    ReportEntry e;
    e.id = DerivedID::make({"entry", p.name, std::to_string(start.time_since_epoch().count())});
    e.companyId = c.id;
    e.projectId = p.id;
    e.companyName = c.name;
    e.projectName = p.name;
    e.billingType = p.billingType;
    // Companies default to the lower-case code, which is given here in capitals; other codes pass
    // through as they are.
    e.currency = Currency::stored(c.currencyCode == "eur" ? "EUR" : c.currencyCode);
    e.startedAt = start;
    e.endedAt = end;
    e.seconds = seconds;
    return e;
}

// The range ends at the midnight that opens 1 June, which is itself outside it, so the last day is
// 31 May. Now is fixed at noon on 20 May, which makes running entries come out the same on each
// run.
Report mayReport() {
    Report r;
    r.calendar = kLondon;
    r.range = {at(2024, 5, 1), at(2024, 6, 1)};
    r.now = at(2024, 5, 20, 12);
    r.billingEnabled = true;
    return r;
}

// Splits at each line feed, even one inside a quoted cell, so use it only on texts whose cells
// hold none. The check after the loop holds only if nothing follows the last line feed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    EXPECT_EQ(from, text.size()) << "the text ends with a line feed";
    return out;
}

TEST(ReportCSVTest, HeadersWithAndWithoutMoney) {
    const std::string plain =
        "Date,Start,End,End date,Duration,Hours,Company,Project,To-do,Note,Status,Time zone";
    const std::string money =
        "Date,Start,End,End date,Duration,Hours,Billed,Billed hours,Company,Project,To-do,Billing,"
        "Amount,Currency,Note,Status,Time zone";
    Report r = mayReport();
    const LevelNames names;
    EXPECT_EQ(ReportCSV::entries(r, kLondon, true, names, false), money + "\n");
    EXPECT_EQ(ReportCSV::entries(r, kLondon, false, names, false), plain + "\n");
    EXPECT_EQ(ReportCSV::entries(r, kLondon, true, names, true), money + ",From\n");
    // Money columns need both the argument and the report's own billing switch; with billing off,
    // asking for money still gives the plain header.
    r.billingEnabled = false;
    EXPECT_EQ(ReportCSV::entries(r, kLondon, true, names, false), plain + "\n");
    EXPECT_EQ(ReportCSV::summary(r, kLondon, true, names), "Company,Project,Duration,Hours\n");
    r.billingEnabled = true;
    EXPECT_EQ(ReportCSV::summary(r, kLondon, true, names),
              "Company,Project,Billing,Duration,Hours,Billed,Billed hours,Amount,Currency\n");
}

TEST(ReportCSVTest, LevelWordsPerPreset) {
    const struct {
        Preset preset;
        std::map<Level, LevelNames::Words> custom;
        const char* words;
    } cases[] = {
        {Preset::freelancer, {}, "Company,Project,To-do"},
        {Preset::creator, {}, "Channel,Video,Task"},
        {Preset::personal, {}, "Area,Project,Task"},
        {Preset::custom,
         {{Level::company, {"  ", "Clients"}},
          {Level::project, {"Job", "Jobs"}},
          {Level::todo, {"Step", "Steps"}}},
         "Company,Job,Step"},
    };
    for (const auto& c : cases) {
        LevelNames names;
        names.preset = c.preset;
        names.custom = c.custom;
        const std::string header = ReportCSV::entries(mayReport(), kLondon, false, names, false);
        // Without money the three level columns stand together between Hours and Note, so one
        // search checks both their words and their order.
        EXPECT_NE(header.find(std::string("Hours,") + c.words + ",Note"), std::string::npos)
            << header;
        // The summary has no to-do column, so the full words cannot be compared. Eight characters
        // cover the company word and its comma, such as "Channel,", and for the shorter Area also
        // the start of the next word.
        EXPECT_EQ(ReportCSV::summary(mayReport(), kLondon, false, names).substr(0, 8),
                  std::string(c.words).substr(0, 8));
    }
}

TEST(ReportCSVTest, EntryRowsWithMoney) {
    const Company acme = company("=SUM(A1)");
    const Project site = project(acme, "Site");
    Report r = mayReport();
    // The entry runs 25 hours into the next day: the duration reads 25:00:00 and does not wrap at
    // 24, and the end date tells the days apart.
    ReportEntry a = entry(acme, site, at(2024, 5, 2, 9), at(2024, 5, 3, 10), 90000);
    a.billedSeconds = 90000;
    a.amountMinor = 123456;
    a.planItemTitle = "Copy";
    // This note needs both the guard and quotes. The apostrophe goes in first and the quotes
    // around it, giving "'-5 min, rounded" as one cell.
    a.note = "-5 min, rounded";
    // A running entry leaves End and End date empty, and with no billed length set both billed
    // cells are empty too. Being non-billable, it has no amount but still names its currency.
    ReportEntry b = entry(acme, project(acme, "Gift", BillingType::nonBillable),
                          at(2024, 5, 20, 11, 30), std::nullopt, 1800);
    b.note = "say \"hi\"\nthere";
    r.entries = {a, b};
    EXPECT_EQ(ReportCSV::entries(r, kLondon, true, LevelNames(), false),
              "Date,Start,End,End date,Duration,Hours,Billed,Billed hours,Company,Project,To-do,"
              "Billing,Amount,Currency,Note,Status,Time zone\n"
              "2024-05-02,09:00:00,10:00:00,2024-05-03,25:00:00,25.00,25:00:00,25.00,'=SUM(A1),"
              "Site,Copy,hourly,1234.56,EUR,\"'-5 min, rounded\",,Europe/London\n"
              "2024-05-20,11:30:00,,,00:30:00,0.50,,,'=SUM(A1),Gift,,nonBillable,,EUR,"
              "\"say \"\"hi\"\"\nthere\",running,Europe/London\n");
}

TEST(ReportCSVTest, EveryRowIsWrittenAsItWouldBeAlone) {
    // Rows repeat the last row's company, project, to-do, note and lengths for long runs;
    // each row must still read as the row the entry makes on its own.
    const Company acme = company("Acme, Inc");
    // The yen has no minor digits and the dinar has three, so an amount's text depends on the
    // currency as well as the number.
    const Company yen = company("=Yen", "JPY");
    const Company dinar = company("Dinar", "BHD");
    const Project site = project(acme, "Site \"A\"");
    const Project gift = project(acme, "Gift", BillingType::nonBillable);
    const Project shop = project(yen, "Shop");
    const Project port = project(dinar, "Port");
    // The billed length copies the worked one. An empty note leaves the field unset, which is not
    // the same as setting it to an empty text.
    auto priced = [](ReportEntry e, std::int64_t amount, const char* note) {
        e.billedSeconds = e.seconds;
        e.amountMinor = amount;
        if (*note) e.note = note;
        return e;
    };
    Report r = mayReport();
    // The order matters: rows 0 and 1 share nearly everything, row 2 changes the note and length,
    // row 3 brings the note back under another project, and row 8 returns to the first project
    // after two other companies. INT64_MIN is there because its positive counterpart does not fit
    // in 64 bits.
    r.entries = {
        priced(entry(acme, site, at(2024, 5, 9, 9), at(2024, 5, 9, 10), 3600), 1500, "-call, x"),
        priced(entry(acme, site, at(2024, 5, 8, 9), at(2024, 5, 8, 10), 3600), 1510, "-call, x"),
        priced(entry(acme, site, at(2024, 5, 7, 9), at(2024, 5, 7, 9, 1), 60), 5, "other"),
        priced(entry(acme, gift, at(2024, 5, 6, 9), at(2024, 5, 6, 10), 3600), 0, "-call, x"),
        priced(entry(yen, shop, at(2024, 5, 5, 9), at(2024, 5, 5, 10), 3600), 1000, ""),
        priced(entry(yen, shop, at(2024, 5, 5, 11), at(2024, 5, 5, 12), 3600), -1000, ""),
        priced(entry(dinar, port, at(2024, 5, 4, 9), at(2024, 5, 4, 10), 3600), 12340, ""),
        priced(entry(dinar, port, at(2024, 5, 4, 11), at(2024, 5, 4, 12), 3600), -5, ""),
        priced(entry(acme, site, at(2024, 5, 3, 9), at(2024, 5, 3, 10), 3600), 0, "-call, x"),
        priced(entry(acme, site, at(2024, 5, 2, 9), std::nullopt, 1800), INT64_MIN, ""),
    };
    r.entries[0].planItemTitle = "Draft, v2";
    r.entries[1].planItemTitle = "Draft, v2";
    r.entries[8].planItemTitle = "Draft, v2";
    // Only this row has a billed length that differs from the worked one, by half a second, so a
    // text remembered for one length must not be reused for the other without comparing them.
    r.entries[1].billedSeconds = 3600.5;
    for (const bool money : {true, false}) {
        SCOPED_TRACE(money);
        const auto rows = lines(ReportCSV::entries(r, kLondon, money, LevelNames(), false));
        ASSERT_EQ(rows.size(), r.entries.size() + 1);
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            // The copy keeps the range, now and billing switch, so the entry list is the only
            // thing that differs between the two texts.
            Report alone = r;
            alone.entries = {r.entries[i]};
            const auto own = lines(ReportCSV::entries(alone, kLondon, money, LevelNames(), false));
            ASSERT_EQ(own.size(), 2u);
            // Row 0 of both texts is the header, so entry i is at i + 1 in the long one and at 1
            // in the short one.
            EXPECT_EQ(rows[i + 1], own[1]) << i;
        }
    }
    // The amounts with each currency's own digits, as decimal() writes them.
    const auto rows = lines(ReportCSV::entries(r, kLondon, true, LevelNames(), false));
    // The empty text belongs to the non-billable entry. Row 8 also has an amount of 0 but is
    // hourly, so it reads 0.00: the billing type decides whether the cell is blank.
    const std::string amounts[] = {"15.00", "15.10",  "0.05",   "",     "1000",
                                   "-1000", "12.340", "-0.005", "0.00", "-92233720368547758.08"};
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        EXPECT_EQ(amounts[i].empty()
                      ? ""
                      : ReportCSV::decimal(r.entries[i].amountMinor, r.entries[i].currency),
                  amounts[i]);
        // Searching with the commas and the currency code ties the match to the Amount cell. For
        // the blank amount the text searched for is ",,EUR,".
        EXPECT_NE(rows[i + 1].find("," + amounts[i] + "," + r.entries[i].currency.code() + ","),
                  std::string::npos)
            << rows[i + 1];
    }
}

// Long texts and many rows: cells of a few kilobytes and more, quoted or not, land at every
// place of the text written, and each row still reads as the entry's own row.
TEST(ReportCSVTest, LongCellsAmongManyRows) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Site");
    // The second note has to be quoted: its 3971 characters become 3975, with two for the doubled
    // quotes and two for the outer pair.
    const std::string notes[] = {std::string(3966, 'n'), std::string(3968, 'q') + "\"x\"",
                                 std::string(10'000, 'w'), "short, quoted", "plain"};
    Report r = mayReport();
    for (int i = 0; i < 60; ++i) {
        // The minute is i itself, so 60 is the most rows this loop can make: at i = 59 the entry
        // runs from 09:59 to 10:00 and its length is 60 seconds. Days stay between 1 and 28.
        ReportEntry e = entry(acme, site, at(2024, 5, 1 + i % 28, 9, i),
                              at(2024, 5, 1 + i % 28, 10), 3600 - 60 * i);
        // The index goes 0, 2, 4, 1, 3 and starts over, so each five rows in a row use all five
        // notes, and long cells keep alternating with short ones.
        e.note = notes[static_cast<std::size_t>(i * 7 % 5)];
        r.entries.push_back(e);
    }
    const std::string text = ReportCSV::entries(r, kLondon, false, LevelNames(), false);
    const auto rows = lines(text);
    ASSERT_EQ(rows.size(), r.entries.size() + 1);
    Report alone = mayReport();
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        alone.entries = {r.entries[i]};
        const auto own = lines(ReportCSV::entries(alone, kLondon, false, LevelNames(), false));
        ASSERT_EQ(own.size(), 2u);
        EXPECT_EQ(rows[i + 1], own[1]) << i;
        // The two commas after the note enclose an empty Status: these entries have ended and lie
        // wholly inside the range.
        EXPECT_NE(rows[i + 1].find("," + ReportCSV::cell(*r.entries[i].note) + ",,"),
                  std::string::npos)
            << i;
    }
}

TEST(ReportCSVTest, StatusWords) {
    const Company acme = company("Acme");
    const Project site = project(acme, "Site");
    Report r = mayReport();
    // An entry is partial when it starts before the range does, here at 23:00 on 30 April, and
    // running when it has no end. The last one is both, and the two words share the cell with a
    // space between them.
    r.entries = {
        entry(acme, site, at(2024, 5, 2, 9), at(2024, 5, 2, 10), 3600),
        entry(acme, site, at(2024, 5, 20, 11), std::nullopt, 3600),
        entry(acme, site, at(2024, 4, 30, 23), at(2024, 5, 1, 1), 3600),
        entry(acme, site, at(2024, 4, 30, 23), std::nullopt, 3600),
    };
    // The last argument replaces the name in the Time zone column, which otherwise is the
    // calendar's own.
    const auto rows = lines(ReportCSV::entries(r, kLondon, false, LevelNames(), false, "Etc/UTC"));
    ASSERT_EQ(rows.size(), 5u);
    const char* expected[] = {",,Etc/UTC", ",running,Etc/UTC", ",partial,Etc/UTC",
                              ",running partial,Etc/UTC"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& row = rows[i + 1];
        // Only the row's tail is compared. The leading comma in each expected text shows that the
        // Status cell holds nothing more than the word given.
        EXPECT_EQ(row.substr(row.size() - std::string(expected[i]).size()), expected[i]) << row;
    }
}

TEST(ReportCSVTest, CellsAreQuotedOnlyWhenTheyMustBe) {
    // Some literals are cut in two because a hex escape takes in as many hex digits as follow, and
    // the b would become part of it. Besides comma, quote, CR and LF, the characters U+0085,
    // U+2028 and U+2029 call for quotes. U+2027 shares its first two bytes with the last two and
    // must stay unquoted, so the whole sequence has to be compared.
    const struct {
        const char* text;
        const char* cell;
    } cases[] = {
        {"plain words here", "plain words here"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"x\"", "\"say \"\"x\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"a\xC2\x85"
         "b",
         "\"a\xC2\x85"
         "b\""},
        {"a\xE2\x80\xA8"
         "b",
         "\"a\xE2\x80\xA8"
         "b\""},
        {"a\xE2\x80\xA9"
         "b",
         "\"a\xE2\x80\xA9"
         "b\""},
        // A comma or quote that a combining mark joins into one character still splits a row.
        {",\xCC\x81", "\",\xCC\x81\""},
        {"\"\xCC\x81", "\"\"\"\xCC\x81\""},
        {"caf\xC3\xA9 \xE2\x80\xA7", "caf\xC3\xA9 \xE2\x80\xA7"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportCSV::cell(c.text), c.cell) << c.text;
}

// Only the first character counts, so "a=b" and " =x" stay as they are. The guard adds an
// apostrophe and no quotes, even for a carriage return; quoting is left to cell().
TEST(ReportCSVTest, FormulaGuard) {
    const struct {
        const char* text;
        const char* guarded;
    } cases[] = {
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1"},
        {"-5 min", "'-5 min"},
        {"@me", "'@me"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"", ""},
        {"a=b", "a=b"},
        {" =x", " =x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReportCSV::guarded(c.text), c.guarded) << c.text;
}

TEST(ReportCSVTest, SummaryWithMoneyKeepsEveryProjectAndTotalsPerCurrency) {
    const Company acme = company("Acme", "eur");
    const Company bolt = company("Bolt", "usd");
    Report r = mayReport();
    // The company's 150000 is the sum of its projects, 50000 for Site and 100000 for Retainer.
    CompanyTotal a{acme, 5400, 5400, 150000, {}};
    a.projects = {
        ProjectTotal{project(acme, "Site"), 5400, 5400, 50000, 0},
        ProjectTotal{project(acme, "Retainer", BillingType::monthlyRetainer), 0, std::nullopt,
                     100000, 100000},
        ProjectTotal{project(acme, "Gift", BillingType::nonBillable), 0, std::nullopt, 0, 0}};
    CompanyTotal b{bolt, 3600, 3600, 7500, {}};
    b.projects = {ProjectTotal{project(bolt, "App"), 3600, 3600, 7500, 0}};
    r.companies = {a, b};
    // Currencies are not added together: 500.00 and 1000.00 make the EUR total of 1500.00, and USD
    // gets a Total row of its own.
    r.currencies = {CurrencyTotal{Currency("EUR"), 150000}, CurrencyTotal{Currency("USD"), 7500}};
    EXPECT_EQ(ReportCSV::summary(r, kLondon, true, LevelNames()),
              "Company,Project,Billing,Duration,Hours,Billed,Billed hours,Amount,Currency\n"
              "Acme,Site,hourly,01:30:00,1.50,01:30:00,1.50,500.00,EUR\n"
              "Acme,Retainer,monthlyRetainer,00:00:00,0.00,,,1000.00,EUR\n"
              "Acme,Gift,nonBillable,00:00:00,0.00,,,,EUR\n"
              "Bolt,App,hourly,01:00:00,1.00,01:00:00,1.00,75.00,USD\n"
              "Total,,,,,,,1500.00,EUR\n"
              "Total,,,,,,,75.00,USD\n");
    // Without money, projects with no time have nothing to show: Retainer and Gift drop out, and
    // there are no Total rows.
    EXPECT_EQ(ReportCSV::summary(r, kLondon, false, LevelNames()),
              "Company,Project,Duration,Hours\n"
              "Acme,Site,01:30:00,1.50\n"
              "Bolt,App,01:00:00,1.00\n");
}

TEST(ReportCSVTest, DecimalBytesAndFileName) {
    // Minor units are padded to the currency's digits, so 5 becomes 0.05, while the yen's 1234
    // gets no point at all.
    EXPECT_EQ(ReportCSV::decimal(1234, Currency("EUR")), "12.34");
    EXPECT_EQ(ReportCSV::decimal(5, Currency("EUR")), "0.05");
    EXPECT_EQ(ReportCSV::decimal(1234, Currency("JPY")), "1234");
    // The three bytes are the UTF-8 byte order mark, written even when the text is empty.
    EXPECT_EQ(ReportCSV::fileData(""), (std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(ReportCSV::fileData("a,b\n"),
              (std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF, 'a', ',', 'b', '\n'}));
    // The range's end is 1 June at midnight, so the name gives the day before it as the last day.
    EXPECT_EQ(ReportCSV::fileName(mayReport(), "entries", "csv", kLondon),
              "quib-entries-2024-05-01-to-2024-05-31.csv");
}

// The fixed-pattern texts the files write read exactly as an ICU formatter writes them.
TEST(ReportCSVTest, WallClockTextsMatchICU) {
    // Offsets that are not whole hours, such as Kolkata's and St John's, and Kiritimati's 14 hours
    // ahead of UTC catch sums that work only for whole hours or nearby days.
    const char* zones[] = {
        "Europe/London",      "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe",
        "Pacific/Kiritimati", "America/St_Johns", "UTC"};
    // The first two instants are the last second before and the first second of British summer
    // time, so London reads 00:59:59 and then 02:00:00. The 999 milliseconds must be dropped, not
    // rounded up. One millisecond before 1970 must round down: in UTC it is 23:59:59 on 31
    // December 1969, where cutting towards zero would give midnight.
    const std::vector<Instant> instants = {
        Instant{sys_days{year{2024} / March / 31} + hours{0} + minutes{59} + seconds{59}},
        Instant{sys_days{year{2024} / March / 31} + hours{1}},
        Instant{sys_days{year{2024} / October / 27} + hours{0} + minutes{30}},
        Instant{sys_days{year{2024} / February / 29} + hours{23} + milliseconds{999}},
        Instant{sys_days{year{1970} / January / 1}} - milliseconds{1},
        Instant{sys_days{year{1905} / June / 15} + hours{12}},
        Instant{sys_days{year{2099} / December / 31} + hours{23} + minutes{59}},
    };
    for (const char* id : zones) {
        const Calendar calendar(id);
        for (Instant instant : instants) {
            const int offset = calendar.offsetSeconds(instant);
            auto icu = [&](const char* pattern) {
                // The fixed en_US_POSIX locale keeps the reference texts the same whatever the
                // machine's language is.
                return FormatterCache::string(instant, FormatterCache::DatePattern::format(pattern),
                                              calendar, "en_US_POSIX");
            };
            EXPECT_EQ(wallDateText(instant, offset), icu("yyyy-MM-dd")) << id;
            EXPECT_EQ(wallTimeText(instant, offset), icu("HH:mm:ss")) << id;
            EXPECT_EQ(wallDateTimeText(instant, offset), icu("yyyy-MM-dd'T'HH:mm:ss")) << id;
        }
    }
}

// Instants read in a row as a document's rows read them: back and forth over midnights and
// both of a year's offset changes, odd milliseconds, and the far past where a zone keeps no
// stretch. Each text is the one the plain functions give for the instant alone.
TEST(ReportWallTextsTest, TextsReadInARowMatchEachInstantAlone) {
    const char* zones[] = {"Europe/London", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kolkata"};
    // Each walk of three days crosses an offset change in some zone: New York's in March and
    // November, London's at the end of March and of October, and Lord Howe's half hour in April.
    // Kolkata has none in 2024 and checks plain midnights.
    const sys_days days[] = {sys_days{year{2024} / March / 9}, sys_days{year{2024} / March / 30},
                             sys_days{year{2024} / April / 6}, sys_days{year{2024} / October / 26},
                             sys_days{year{2024} / November / 2}};
    std::vector<Instant> instants;
    for (const sys_days day : days) {
        // Three days in steps that land on every kind of second, up and then down again.
        const Instant from{day};
        const milliseconds step = minutes{47} + seconds{13} + milliseconds{501};
        std::vector<Instant> walk;
        for (Instant at = from; at < from + hours{72}; at += step) walk.push_back(at);
        instants.insert(instants.end(), walk.begin(), walk.end());
        // The way down begins with the instant the way up ended on, so the same instant is also
        // read twice running.
        instants.insert(instants.end(), walk.rbegin(), walk.rend());
    }
    instants.push_back(Instant{sys_days{year{1970} / January / 1}} - milliseconds{1});
    instants.push_back(Instant{sys_days{year{1970} / January / 1}});
    instants.push_back(Instant{sys_days{year{1905} / June / 15} + hours{12} + milliseconds{7}});
    instants.push_back(Instant{sys_days{year{2024} / March / 31} + hours{1}});
    // This steps back one millisecond over the start of British summer time, so London goes from
    // 02:00:00 to 00:59:59 on a backward read.
    instants.push_back(Instant{sys_days{year{2024} / March / 31} + hours{1}} - milliseconds{1});

    for (const char* id : zones) {
        const Calendar calendar(id);
        // One object reads all of a zone's instants, because what it keeps from the last read is
        // what is being tested; a new one for each instant would prove nothing about that.
        ReportWallTexts wall(calendar);
        for (const Instant instant : instants) {
            // read() has to come before date(), time() and dateTime(), which give the texts of the
            // instant last read.
            wall.read(instant);
            const int offset = calendar.offsetSeconds(instant);
            const auto ms = instant.time_since_epoch().count();
            ASSERT_EQ(wall.date(), wallDateText(instant, offset)) << id << " " << ms;
            ASSERT_EQ(std::string(wall.time()), wallTimeText(instant, offset)) << id << " " << ms;
            ASSERT_EQ(wall.dateTime(), wallDateTimeText(instant, offset)) << id << " " << ms;
        }
    }
}

}  // namespace
}  // namespace quib::csvtest
