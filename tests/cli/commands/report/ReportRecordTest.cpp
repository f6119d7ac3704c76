// The report record and text from report values the database cannot yet give: open
// questions, agent companies outside the report, a prepaid bank, retainer money.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "cli/commands/report/ReportRecord.hpp"
#include "cli/commands/report/ReportText.hpp"
#include "cli/output/JSONText.hpp"
#include "cli/output/ReportDTO.hpp"
#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib::cli {
namespace {

// Takes text to the whole second, such as "2026-09-16 12:00:00", and adds the milliseconds the
// stored form ends in. The parse result is dereferenced unchecked, so pass only well-formed
// literals.
Instant utcAt(const std::string& text) {
    return *parseStoredInstant(text + ".000");
}

// Holds a report filled by hand for September 2026 in UTC, with no totals, agents, questions or
// progress. A test adds just the part it is about, then reads it as JSON through `buildReport` or
// as terminal text through `text`.
class ReportRecordTest : public ::testing::Test {
protected:
    // The context comes first because the report takes its `now` from it; both then agree on 16
    // September, a moment inside the range.
    ReportRecordTest()
        : context(AppDatabase::inMemory(), false, utcAt("2026-09-16 12:00:00"), Calendar("UTC"),
                  std::nullopt, std::nullopt, std::nullopt, Branding()) {
        // The range ends at the first instant of 1 October, while the label and the period in
        // `built` name 30 September, the last day that counts.
        report.range = {utcAt("2026-09-01 00:00:00"), utcAt("2026-10-01 00:00:00")};
        report.now = context.now;
        report.calendar = Calendar("UTC");
        acme.id = Uuid::random();
        acme.name = "Acme";
        // Lower case on purpose: the retainer test expects "EUR" in the JSON, which this spelling
        // would not give unchanged.
        acme.currencyCode = "eur";
        retainer.id = Uuid::random();
        retainer.companyId = acme.id;
        retainer.name = "Care";
        retainer.billingType = BillingType::monthlyRetainer;
    }

    // Made from `report` as it stands at the call, so a test must finish filling the report before
    // it calls this or `text`. The label and the days repeat the constructor's range and must
    // change with it.
    BuiltReport built() const {
        return BuiltReport{
            report, "2026-09-01 to 2026-09-30",
            ReportPeriod::custom(*DayKey::parse("2026-09-01"), *DayKey::parse("2026-09-30"))};
    }
    // Takes the same path from report to record to text as one run. Billing follows the context
    // here, while the tests that call `buildReport` themselves pass true.
    std::string text(const ReportTextOptions& options = {}) const {
        const ReportDTO dto = buildReport(report, "2026-09-01 to 2026-09-30", built().period,
                                          report.calendar, context.billingEnabled);
        return reportText(built(), dto, context, options);
    }

    CLIContext context;
    Report report;
    Company acme;
    Project retainer;
};

// A third gives 0.3333 and two thirds 0.6667, so the fourth decimal is rounded, not cut. A whole
// of 0 gives 0 where a plain division would give infinity.
TEST(ReportShareTest, RoundsToFourDecimalsAndIsZeroWithoutTime) {
    struct Case {
        double part, whole, share;
    };
    for (const Case& c : {Case{2700, 10800, 0.25}, Case{1, 3, 0.3333}, Case{2, 3, 0.6667},
                          Case{5, 0, 0}, Case{0, 10, 0}}) {
        EXPECT_DOUBLE_EQ(reportShare(c.part, c.whole), c.share) << c.part << "/" << c.whole;
    }
    // Fractions of a second are dropped, not rounded: 5400.9 stays 5400. Hours don't roll over
    // into days, so 360000 seconds read 100:00:00.
    EXPECT_EQ(SecondsText::of(5400.9).seconds, 5400);
    EXPECT_EQ(SecondsText::of(5400.9).text, "01:30:00");
    EXPECT_EQ(SecondsText::of(360000).text, "100:00:00");
}

// The record keeps the question's table and kind as stored, while the text only gives a count and
// says how the totals treat it.
TEST_F(ReportRecordTest, OpenQuestionsStandInTheRecordAndUnderTheTable) {
    report.openQuestions = {{Uuid::random(), "bothEdited", "time_entry", Uuid::random(), {}, {}}};
    const ReportDTO dto = buildReport(report, "x", built().period, report.calendar, true);
    ASSERT_TRUE(dto.openQuestions);
    const Json json = dto.toJson("UTC");
    EXPECT_EQ(json["openQuestions"][0]["table"], "time_entry");
    EXPECT_EQ(json["openQuestions"][0]["kind"], "bothEdited");
    EXPECT_EQ(json["unit"], "month") << "the range is one whole calendar month";
    const std::string shown = text();
    EXPECT_NE(shown.find("1 open question touches this report. Totals count the answer shown."),
              std::string::npos)
        << shown;
    // A reverse search from position 0 can match only at the very start, so this checks that the
    // title line opens the text.
    EXPECT_EQ(shown.rfind("2026-09-01 to 2026-09-30\n", 0), 0u) << shown;
}

TEST_F(ReportRecordTest, RetainerMoneyGetsTheEarnedNoteAndAFlatMemberInUpperCase) {
    CompanyTotal total;
    total.company = acme;
    total.seconds = 3600;
    total.amountMinor = 150000;
    // Both amounts are 150000 minor units, which the note and the JSON show as 1500.00, EUR having
    // two decimals.
    total.projects = {ProjectTotal{retainer, 3600, std::nullopt, 150000, 150000}};
    report.companies = {total};
    report.totalSeconds = 3600;
    report.currencies = {CurrencyTotal{Currency("EUR"), 150000}};
    // The note reads the report itself, so the company and currency totals above must be set
    // before this call.
    EXPECT_EQ(earnedNote(report),
              "Earned includes 1500.00 EUR from retainers, not from tracked time.");
    const Json json = buildReport(report, "x", built().period, report.calendar, true).toJson("UTC");
    // The company was given "eur"; the record writes the code in upper case here and in the
    // project's flat member below.
    EXPECT_EQ(json["companies"][0]["currency"], "EUR");
    EXPECT_EQ(json["companies"][0]["projects"][0]["flat"]["amount"], "1500.00");
    EXPECT_EQ(json["companies"][0]["projects"][0]["flat"]["currency"], "EUR");
    EXPECT_EQ(json["companies"][0]["projects"][0]["billingType"], "monthlyRetainer");
}

// The agent's total goes into `report.agents` and not into `report.companies`, which is what makes
// its time not counted.
TEST_F(ReportRecordTest, AgentsOutsideTheReportAreListedAsNotCounted) {
    Company agent;
    agent.id = Uuid::random();
    agent.name = "Claude Code";
    agent.agent = "claude";
    Project repo;
    repo.id = Uuid::random();
    repo.companyId = agent.id;
    repo.name = "quib";
    repo.repository = "github.com/x/quib";
    CompanyTotal total;
    total.company = agent;
    total.seconds = 5400;
    total.projects = {ProjectTotal{repo, 5400, std::nullopt, 0, 0}};
    report.agents = {total};
    const ReportDTO dto = buildReport(report, "x", built().period, report.calendar, true);
    ASSERT_TRUE(dto.agentTime);
    EXPECT_FALSE(dto.agentTime->counted);
    const Json json = dto.toJson("UTC");
    EXPECT_EQ(json["agentTime"]["agents"][0]["agent"], "claude");
    EXPECT_EQ(json["agentTime"]["agents"][0]["projects"][0]["repository"], "github.com/x/quib");
    const std::string shown = text();
    // 5400 seconds show as 01:30:00 on the agent's row and on its project's row, indented by two
    // spaces. The count line stays at 0 entries, since the agent's time adds none to the report.
    EXPECT_NE(shown.find("\n\nAgent time (not part of the time above)\nClaude Code  01:30:00\n"
                         "  quib       01:30:00\n\n0 entries"),
              std::string::npos)
        << shown;
}

// Two rows of one project: a bank used up and passed, then the same bank with hours left.
TEST_F(ReportRecordTest, ProgressRowsOfACapAndOfABank) {
    ProjectProgress bank;
    bank.kind = ProjectProgress::Kind::prepaid();
    // 36000 seconds used of 28800 is 7200 too many, shown as 02:00:00 over; 15000 minor units show
    // as 150.00 EUR. The fields are set by hand, so they must be kept in step with each other.
    bank.usedSeconds = 36000;
    bank.limitSeconds = 28800;
    bank.overSeconds = 7200;
    bank.overMinor = 15000;
    bank.isReached = true;
    ReportProgressItem item;
    item.companyId = acme.id;
    item.companyName = "Acme";
    item.projectId = retainer.id;
    item.projectName = "Hours";
    item.currency = Currency("EUR");
    item.progress = bank;
    report.progress = {item};
    // Copied from the first bank, so kind and limit stay. With 1800 of 28800 seconds used, 27000
    // are left, shown as 07:30:00, and what was over must be cleared.
    ProjectProgress within = bank;
    within.usedSeconds = 1800;
    within.leftSeconds = 27000;
    within.overSeconds = 0;
    within.overMinor = 0;
    within.isReached = false;
    // The list already holds its own copy of the first row, so reusing `item` leaves that row
    // unchanged.
    item.progress = within;
    report.progress.push_back(item);
    const std::string shown = text({false, true, {TableStyle::plain}});
    EXPECT_NE(shown.find("Prepaid and caps (as of 2026-09-16 12:00)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("02:00:00 over, 150.00 EUR past the bank"), std::string::npos) << shown;
    EXPECT_NE(shown.find("07:30:00 left"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Acme · Hours"), std::string::npos) << shown;
}

// The record's text, written straight, is the text of its tree: progress items with every
// member that can be there or not, a cap's reset outside the plain years, the columns'
// projects, escaped texts.
TEST(ReportJsonText, ProgressAndColumnsAreWrittenAsTheirTree) {
    // Nothing here comes from `buildReport`: each member is set straight on the record, so
    // combinations no real report need give can be tried.
    ReportDTO dto;
    dto.period = "2026-09-01 to 2026-09-30";
    dto.timeZone = "Europe/London";
    // London is an hour ahead of UTC in September, so its midnight on the 1st is 23:00 UTC on 31
    // August.
    dto.start = utcAt("2026-08-31 23:00:00");
    dto.end = utcAt("2026-09-30 23:00:00");
    dto.now = utcAt("2026-09-16 12:00:00");
    ProgressDTO cap;
    cap.companyId = Uuid::random();
    // Quotes, an ampersand and angle brackets here, and the slash in the project name below, are
    // characters that the two writers might escape differently.
    cap.company = "Acme \"&\" <Co>";
    cap.projectId = Uuid::random();
    cap.project = "Site/North";
    cap.kind = "cap";
    cap.capResets = "monthly";
    cap.usedSeconds = 5400;
    cap.usedDuration = "01:30:00";
    cap.limitSeconds = 3600;
    cap.limitDuration = "01:00:00";
    cap.overSeconds = 1800;
    cap.overDuration = "00:30:00";
    cap.used = MoneyDTO::make(12550, "EUR");
    cap.cap = MoneyDTO::make(10000, "EUR");
    cap.overEarned = MoneyDTO::make(2550, "EUR");
    // 12550 of 10000 minor units is 1.255: a fraction above 1 must pass through both writers.
    cap.fraction = 1.255;
    cap.reached = true;
    cap.nextReset = utcAt("2026-09-30 23:00:00");
    cap.text = "125.50 of 100.00 EUR this month";
    // The bank leaves out the ids, the money and the reset that the cap has, so the members that
    // may be missing are written both ways.
    ProgressDTO bank;
    bank.kind = "prepaid";
    bank.usedSeconds = 0;
    bank.usedDuration = "00:00:00";
    bank.limitSeconds = 36000;
    bank.limitDuration = "10:00:00";
    bank.leftSeconds = 36000;
    bank.leftDuration = "10:00:00";
    bank.overDuration = "00:00:00";
    bank.text = "0h of 10h used";
    ProgressDTO farReset = bank;
    farReset.nextReset = utcAt("9999-12-31 23:59:59");
    dto.progress = {cap, bank, farReset};
    ReportDTO::Column week;
    week.start = dto.start;
    week.end = utcAt("2026-09-07 23:00:00");
    week.day = "2026-09-01";
    week.state = "past";
    week.length = SecondsText::of(5400);
    week.entryCount = 3;
    week.agentUncopied = SecondsText::of(0);
    // Reads the ids the cap was given above, which must be set before they are dereferenced.
    ReportDTO::ColumnProject first{*cap.projectId, "Site/North", *cap.companyId, "Acme \"&\" <Co>",
                                   SecondsText::of(5399.5)};
    // The name holds a two-byte UTF-8 letter and a line break: one multi-byte character and one
    // that JSON must escape.
    ReportDTO::ColumnProject second{Uuid::random(), "Caf\xC3\xA9\n", Uuid::random(), "B",
                                    SecondsText::of(360000)};
    week.projects = {first, second};
    // The second column is left at its defaults, so an empty column is compared too.
    dto.breakdown = {"week", "By week", "1 week", {week, ReportDTO::Column{}}};
    // `jsonText` takes the entries from a callback; this one writes none, to match a record
    // without entries.
    const auto noEntries = [](JsonStream&, JSONDates&, const std::function<void()>&) {};
    for (const char* zone : {"Europe/London", "UTC"}) {
        // The tree's encoding is the reference. Two zones are tried because the same instants are
        // written with different local times in September.
        EXPECT_EQ(dto.jsonText(zone, 0, noEntries), encodeJSON(dto.toJson(zone))) << zone;
    }
}

}  // namespace
}  // namespace quib::cli
