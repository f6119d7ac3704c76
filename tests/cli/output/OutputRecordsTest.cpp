/*
 * Checks the records that the command line writes as JSON, along with the short texts for progress
 * and billing. Small builders give fixed ids, times and amounts; the tests change a field, make
 * the record and compare either the encoded text or single members. Several rules recur: members
 * that do not apply are left out, fractional seconds are cut off, and ids are written in upper
 * case. Money is held in minor units and written as decimal text with the digits its currency has.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/JSONText.hpp"
#include "cli/output/OutputRecords.hpp"
#include "model/DurationFormat.hpp"
#include "model/PlainDecimal.hpp"

namespace quib::cli {
namespace {

// The text must be a valid UUID, because the parse result is dereferenced without a check.
Uuid id(const char* text) {
    return *Uuid::parse(text);
}
// As with the ids, the text must parse. The zone in it counts: "Z" means UTC.
Instant recordAt(const char* text) {
    return *parseInternetDateTime(text);
}

TEST(PlainDecimal, WritesTheCurrencysDigits) {
    struct Case {
        std::int64_t minor;
        const char* code;
        const char* text;
    };
    // The currency sets the number of decimals: 1234 becomes 12.34 in EUR, 1234 in JPY and 1.234
    // in KWD. The last row is the smallest 64-bit value, whose positive counterpart does not fit
    // in 64 bits, so the sign cannot be dropped by simply negating it.
    const Case cases[] = {
        {1234, "EUR", "12.34"},
        {5, "USD", "0.05"},
        {0, "USD", "0.00"},
        {-5, "EUR", "-0.05"},
        {-123456, "EUR", "-1234.56"},
        {1234, "JPY", "1234"},
        {1234, "KWD", "1.234"},
        {std::numeric_limits<std::int64_t>::min(), "EUR", "-92233720368547758.08"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plainDecimal(c.minor, Currency(c.code)), c.text) << c.minor << " " << c.code;
    }
}

TEST(MoneyDTO, KeepsTheCodeAsGiven) {
    EXPECT_EQ(
        encodeJSON(MoneyDTO::make(123456, "EUR").toJson()),
        "{\n  \"amount\": \"1234.56\",\n  \"amountMinor\": 123456,\n  \"currency\": \"EUR\"\n}");
    // A lower-case code still finds its currency, so 1234 gets no decimals, while the code itself
    // is written back unchanged.
    const MoneyDTO stored = MoneyDTO::make(1234, "jpy");
    EXPECT_EQ(stored.amount, "1234");
    EXPECT_EQ(stored.currency, "jpy");
}

// The smallest useful entry: other tests add members to it and count on the rest being unset.
EntryDTO runningEntry() {
    EntryDTO entry;
    entry.id = id("6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5");
    entry.company = "Acme";
    entry.companyId = id("11111111-2222-4333-8444-555555555555");
    entry.project = "Website";
    entry.projectId = id("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    entry.startedAt = recordAt("2026-03-10T08:00:00Z");
    entry.running = true;
    // The fraction is there on purpose: 5400.9 must become 5400 seconds and 01:30:00, not 5401.
    entry.setLength(5400.9);
    return entry;
}

TEST(EntryDTO, LeavesOutWhatItDoesNotHold) {
    // Comparing the whole text also fixes the key order, the indent and the absence of unset
    // members such as endedAt. The start of 08:00 UTC is written as 09:00 with +01:00, since
    // Berlin is still on winter time on that day.
    EXPECT_EQ(encodeJSON(runningEntry().toJson("Europe/Berlin")),
              "{\n"
              "  \"company\": \"Acme\",\n"
              "  \"companyId\": \"11111111-2222-4333-8444-555555555555\",\n"
              "  \"duration\": \"01:30:00\",\n"
              "  \"id\": \"6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5\",\n"
              "  \"project\": \"Website\",\n"
              "  \"projectId\": \"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\",\n"
              "  \"running\": true,\n"
              "  \"seconds\": 5400,\n"
              "  \"startedAt\": \"2026-03-10T09:00:00+01:00\"\n"
              "}");
}

TEST(EntryDTO, WritesEveryMemberThatIsSet) {
    EntryDTO entry = runningEntry();
    entry.running = false;
    entry.endedAt = recordAt("2026-03-10T09:30:00Z");
    entry.billingType = "hourly";
    entry.todo = "Fix the header";
    entry.todoId = id("99999999-8888-4777-8666-555555555555");
    entry.note = "a/b";
    // Sets two members at once, billedSeconds and billed.
    entry.setBilledLength(5400);
    entry.earned = MoneyDTO::make(12750, "EUR");
    entry.archived = true;
    entry.partial = true;
    // The quarter of an hour from 09:00 to 09:15 gives the 900 seconds.
    entry.overlaps = std::vector<OverlapDTO>{{id("12345678-1234-4234-8234-123456789abc"),
                                              recordAt("2026-03-10T09:00:00Z"),
                                              recordAt("2026-03-10T09:15:00Z"), 900}};
    entry.onAnotherMac = true;
    entry.machine = "Studio";
    entry.lastChange = recordAt("2026-03-10T09:29:00Z");
    entry.unchanged = true;
    entry.agent = "claude";
    entry.copiedFromId = id("12345678-1234-4234-8234-123456789abd");
    entry.setStartZone("Europe/Paris");
    entry.questions = std::vector<Uuid>{id("12345678-1234-4234-8234-123456789abe")};

    // The zone passed here governs how instants are written. The entry's own startZone is written
    // as a plain member and does not shift them.
    const Json json = entry.toJson("UTC");
    EXPECT_EQ(json["endedAt"], "2026-03-10T09:30:00Z");
    EXPECT_EQ(json["billedSeconds"], 5400);
    EXPECT_EQ(json["billed"], "01:30:00");
    EXPECT_EQ(json["earned"]["amount"], "127.50");
    EXPECT_EQ(json["todoId"], "99999999-8888-4777-8666-555555555555");
    EXPECT_EQ(json["overlaps"][0]["entryId"], "12345678-1234-4234-8234-123456789ABC");
    EXPECT_EQ(json["overlaps"][0]["seconds"], 900);
    EXPECT_EQ(json["overlaps"][0]["start"], "2026-03-10T09:00:00Z");
    EXPECT_EQ(json["lastChange"], "2026-03-10T09:29:00Z");
    EXPECT_EQ(json["startZone"], "Europe/Paris");
    EXPECT_EQ(json["questions"], Json::array({"12345678-1234-4234-8234-123456789ABE"}));
    // Nine members come from the running entry and nineteen are added here. A new member that is
    // set by default changes this count.
    EXPECT_EQ(json.size(), 28u);
    // The slash must be written as it is, without a backslash before it.
    EXPECT_NE(encodeJSON(json).find("\"note\": \"a/b\""), std::string::npos);
}

TEST(EntryDTO, LeavesOutAStartZoneThatIsNoRealZone) {
    EntryDTO entry = runningEntry();
    // A name that is not a known zone is dropped without an error, just like no zone at all.
    entry.setStartZone("Mars/Olympus");
    EXPECT_FALSE(entry.toJson("UTC").contains("startZone"));
    entry.setStartZone(std::nullopt);
    EXPECT_FALSE(entry.toJson("UTC").contains("startZone"));
}

TEST(TodoDTO, WritesItsMembers) {
    TodoDTO todo;
    todo.id = id("6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5");
    todo.title = "Fix the header";
    todo.company = "?";
    todo.companyId = id("11111111-2222-4333-8444-555555555555");
    todo.project = "?";
    todo.projectId = id("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    todo.plannedDay = "2026-03-10";
    // The fraction is cut off here too: 61.5 gives 61 seconds and 00:01:01.
    todo.setLengthToday(61.5);
    Json json = todo.toJson("UTC");
    EXPECT_EQ(json["secondsToday"], 61);
    EXPECT_EQ(json["durationToday"], "00:01:01");
    EXPECT_EQ(json["done"], false);
    EXPECT_EQ(json["running"], false);
    // The flags done and running are written even when false, while these members appear once they
    // are set.
    for (const char* absent : {"completedAt", "archived", "stopped", "unchanged", "questions"}) {
        EXPECT_FALSE(json.contains(absent)) << absent;
    }
    // The JSON made above does not follow later changes to the record, so it has to be made again.
    todo.done = true;
    todo.completedAt = recordAt("2026-03-10T10:00:00Z");
    todo.stopped = std::vector<EntryDTO>{runningEntry()};
    json = todo.toJson("UTC");
    EXPECT_EQ(json["completedAt"], "2026-03-10T10:00:00Z");
    EXPECT_EQ(json["stopped"][0]["seconds"], 5400);
}

// The currency code is lower case on purpose, to show where it is kept as stored and where it is
// written in upper case.
Company acme() {
    Company company;
    company.id = id("11111111-2222-4333-8444-555555555555");
    company.name = "Acme";
    company.colorHex = "#F97316";
    company.currencyCode = "eur";
    return company;
}

// Rate, amount and prepaid time are filled for every type, even where they mean nothing. A member
// missing from the output is therefore left out because of the type, not because the value is
// zero.
Project project(BillingType type) {
    Project project;
    project.id = id("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    project.companyId = acme().id;
    project.name = "Website";
    project.assignBillingType(type);
    project.rateMinor = 8000;
    project.amountMinor = 400000;
    project.prepaidSeconds = 45000;
    return project;
}

TEST(CompanyDTO, ListsTheGivenProjectsAndHidesTheCurrencyWithBillingOff) {
    // With billing off there is no currency member, yet headerValue stays. Empty project lists are
    // written as empty arrays, not left out.
    const CompanyDTO none = CompanyDTO::make(acme(), {}, false);
    EXPECT_EQ(encodeJSON(none.toJson("UTC")),
              "{\n"
              "  \"archived\": false,\n"
              "  \"color\": \"#F97316\",\n"
              "  \"headerValue\": \"time\",\n"
              "  \"id\": \"11111111-2222-4333-8444-555555555555\",\n"
              "  \"name\": \"Acme\",\n"
              "  \"projectIds\": [],\n"
              "  \"projects\": []\n"
              "}");

    Company agentCompany = acme();
    agentCompany.headerValue = CompanyHeaderValue::money;
    agentCompany.agent = "claude";
    Project second = project(BillingType::hourly);
    second.name = "App";
    second.id = id("bbbbbbbb-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    // The projects keep the order given, and names and ids run in parallel: "App" and the id
    // starting with B both come first.
    CompanyDTO dto = CompanyDTO::make(agentCompany, {second, project(BillingType::hourly)}, true);
    // The tracked time of 5400.5 seconds is cut to 5400.
    dto.removed = RemovedDTO::make(2, 3, 4, 5400.5);
    const Json json = dto.toJson("UTC");
    EXPECT_EQ(json["currency"], "eur");
    EXPECT_EQ(json["headerValue"], "money");
    EXPECT_EQ(json["agent"], "claude");
    EXPECT_EQ(json["projects"], Json::array({"App", "Website"}));
    EXPECT_EQ(json["projectIds"], Json::array({"BBBBBBBB-BBBB-4CCC-8DDD-EEEEEEEEEEEE",
                                               "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"}));
    EXPECT_EQ(json["removed"], (Json{{"projects", 2},
                                     {"todos", 3},
                                     {"entries", 4},
                                     {"trackedSeconds", 5400},
                                     {"trackedDuration", "01:30:00"}}));
}

TEST(ProjectDTO, WritesBillingMembersByTypeAndNoneWithBillingOff) {
    // These members must be absent for each billing type when billing is off.
    const std::vector<const char*> money{"currency",  "billingType",  "rate",    "amount",
                                         "capResets", "prepaidHours", "prepaidSeconds", "progress"};
    for (BillingType type : allBillingTypes) {
        const Json off =
            ProjectDTO::make(project(type), acme(), false, std::nullopt, 10, 5).toJson("UTC");
        for (const char* member : money) EXPECT_FALSE(off.contains(member)) << member;
    }

    // An hourly project has an amount of 400000 in the model but writes none. The tracked times
    // are cut to whole seconds: 3600.7 gives 3600.
    const Json hourly =
        ProjectDTO::make(project(BillingType::hourly), acme(), true, std::nullopt, 3600.7, 60)
            .toJson("UTC");
    EXPECT_EQ(hourly["rate"], "80.00");
    EXPECT_EQ(hourly["currency"], "eur");
    EXPECT_EQ(hourly["billingType"], "hourly");
    EXPECT_FALSE(hourly.contains("amount"));
    EXPECT_EQ(hourly["trackedSeconds"], 3600);
    EXPECT_EQ(hourly["trackedDuration"], "01:00:00");
    EXPECT_EQ(hourly["trackedMonthDuration"], "00:01:00");
    // The company has a color and the project has none, so the company's color must not be taken
    // over.
    EXPECT_FALSE(hourly.contains("color"));

    // The helper never sets the cap reset, so monthly is what a capped project starts with.
    const Json capped =
        ProjectDTO::make(project(BillingType::cappedHourly), acme(), true, std::nullopt, 0, 0)
            .toJson("UTC");
    EXPECT_EQ(capped["amount"], "4000.00");
    EXPECT_EQ(capped["capResets"], "monthly");

    const Json fee =
        ProjectDTO::make(project(BillingType::fixedFee), acme(), true, std::nullopt, 0, 0)
            .toJson("UTC");
    EXPECT_EQ(fee["amount"], "4000.00");
    EXPECT_FALSE(fee.contains("rate"));
    EXPECT_FALSE(fee.contains("capResets"));

    Project prepaid = project(BillingType::prepaidHours);
    // Spaces around the color are removed before it is written.
    prepaid.colorHex = "  #112233 ";
    const ProjectDTO prepaidDTO = ProjectDTO::make(prepaid, acme(), true, std::nullopt, 0, 0);
    // 45000 seconds divided by 3600 are 12.5 hours.
    EXPECT_EQ(prepaidDTO.prepaidHours, 12.5);
    EXPECT_EQ(prepaidDTO.color, "#112233");
    // 144000 seconds are exactly 40 hours. The comma in the searched text proves that a whole
    // number is written as 40 and not as 40.0.
    prepaid.prepaidSeconds = 144000;
    const std::string text =
        encodeJSON(ProjectDTO::make(prepaid, acme(), true, std::nullopt, 0, 0).toJson("UTC"));
    EXPECT_NE(text.find("\"prepaidHours\": 40,"), std::string::npos) << text;
}

// A bank that is overdrawn, with figures that agree: 45000 used less 36000 allowed leaves 9000
// over, and 2.5 hours at 80.00 are the 200.00 in overMinor.
ProjectProgress prepaidBank() {
    ProjectProgress progress;
    progress.kind = ProjectProgress::Kind::prepaid();
    progress.usedSeconds = 45000;
    progress.limitSeconds = 36000;
    progress.leftSeconds = 0;
    progress.overSeconds = 9000;
    progress.overMinor = 20000;
    progress.isReached = true;
    return progress;
}

// A cap a quarter used, in time and in money alike: 11250 of 45000 seconds and 250.00 of 1000.00.
// No overrun is set.
ProjectProgress monthlyCap() {
    ProjectProgress progress;
    progress.kind = ProjectProgress::Kind::cap(CapReset::monthly);
    progress.usedSeconds = 11250;
    progress.limitSeconds = 45000;
    progress.leftSeconds = 33750;
    progress.usedMinor = 25000;
    progress.limitMinor = 100000;
    progress.nextReset = recordAt("2026-04-01T00:00:00Z");
    return progress;
}

TEST(ProgressWords, DescribeBanksAndCaps) {
    // The used time is shown no higher than the limit, so 12.5 hours in a bank of 10 read as 10h
    // of 10h, with the rest given as over. The first check builds the text from the shared
    // duration formats and the second spells it out.
    EXPECT_EQ(progressText(prepaidBank(), "EUR"),
              DurationFormat::hours(36000) + " of " + DurationFormat::hours(36000) +
                  " used \u00B7 " + DurationFormat::shortText(9000) + " over");
    EXPECT_EQ(progressText(prepaidBank(), "EUR"), "10h of 10h used \u00B7 2h 30m over");

    // The copy still holds 9000 seconds over, but isReached is false, so the text must not mention
    // them.
    ProjectProgress partly = prepaidBank();
    partly.usedSeconds = 5400;
    partly.isReached = false;
    EXPECT_EQ(progressText(partly, "EUR"), "1h 30m of 10h used");

    EXPECT_EQ(progressText(monthlyCap(), "EUR"), "250.00 of 1000.00 EUR this month");
    // Without a reset there is no period to name, so "this month" goes.
    ProjectProgress never = monthlyCap();
    never.kind = ProjectProgress::Kind::cap(CapReset::never);
    EXPECT_EQ(progressText(never, "EUR"), "250.00 of 1000.00 EUR");
    // Once the cap is reached, that note takes the place of "this month". JPY has no decimals, so
    // the minor amount is written as it stands.
    ProjectProgress reached = monthlyCap();
    reached.usedMinor = 100000;
    reached.isReached = true;
    EXPECT_EQ(progressText(reached, "JPY"), "100000 of 100000 JPY \u00B7 cap reached");
}

TEST(ProgressDTO, WritesACap) {
    // The money used and the cap appear as nested objects beside the times. The overrun is written
    // as zero rather than left out, because the seconds always have a value here.
    EXPECT_EQ(encodeJSON(ProgressDTO::make(monthlyCap(), "EUR").toJson("UTC")),
              "{\n"
              "  \"cap\": {\n"
              "    \"amount\": \"1000.00\",\n"
              "    \"amountMinor\": 100000,\n"
              "    \"currency\": \"EUR\"\n"
              "  },\n"
              "  \"capResets\": \"monthly\",\n"
              "  \"fraction\": 0.25,\n"
              "  \"kind\": \"cap\",\n"
              "  \"leftDuration\": \"09:22:30\",\n"
              "  \"leftSeconds\": 33750,\n"
              "  \"limitDuration\": \"12:30:00\",\n"
              "  \"limitSeconds\": 45000,\n"
              "  \"nextReset\": \"2026-04-01T00:00:00Z\",\n"
              "  \"overDuration\": \"00:00:00\",\n"
              "  \"overSeconds\": 0,\n"
              "  \"reached\": false,\n"
              "  \"text\": \"250.00 of 1000.00 EUR this month\",\n"
              "  \"used\": {\n"
              "    \"amount\": \"250.00\",\n"
              "    \"amountMinor\": 25000,\n"
              "    \"currency\": \"EUR\"\n"
              "  },\n"
              "  \"usedDuration\": \"03:07:30\",\n"
              "  \"usedSeconds\": 11250\n"
              "}");
}

TEST(ProgressDTO, WritesABankAndRoundsTheFraction) {
    // A bank is measured in time, so it has no used or cap amounts and no reset. Its ratio would
    // be 45000 / 36000 = 1.25, but the fraction stops at 1.
    const Json bank = ProgressDTO::make(prepaidBank(), "EUR").toJson("UTC");
    EXPECT_EQ(bank["kind"], "prepaid");
    EXPECT_FALSE(bank.contains("capResets"));
    EXPECT_FALSE(bank.contains("used"));
    EXPECT_FALSE(bank.contains("cap"));
    EXPECT_FALSE(bank.contains("companyId"));
    EXPECT_EQ(bank["overEarned"]["amount"], "200.00");
    EXPECT_EQ(bank["fraction"], 1.0);
    EXPECT_EQ(bank["reached"], true);

    // The seconds still stand at a quarter, so a result near 0.6667 shows that a cap takes its
    // fraction from the money. The record rounds to four decimals.
    ProjectProgress twoThirds = monthlyCap();
    twoThirds.usedMinor = 200;
    twoThirds.limitMinor = 300;
    ASSERT_NEAR(twoThirds.fraction(), 2.0 / 3.0, 1e-12);
    EXPECT_EQ(ProgressDTO::make(twoThirds, "EUR").fraction, 0.6667);

    ProgressDTO reported = ProgressDTO::make(prepaidBank(), "EUR");
    // The company is not filled in by make. The caller adds it when the record stands alone.
    reported.company = "Acme";
    reported.companyId = acme().id;
    EXPECT_EQ(reported.toJson("UTC")["companyId"], "11111111-2222-4333-8444-555555555555");

    const ProjectDTO withProgress =
        ProjectDTO::make(project(BillingType::prepaidHours), acme(), true, prepaidBank(), 45000, 0);
    ASSERT_TRUE(withProgress.progress.has_value());
    // The company stores "eur", yet the nested money carries "EUR". Within a project, the progress
    // also leaves out the project, which the outer record already names.
    EXPECT_EQ(withProgress.progress->overEarned->currency, "EUR");
    EXPECT_FALSE(withProgress.toJson("UTC")["progress"].contains("project"));
}

// The line writes the currency in upper case although the company stores it in lower case, and
// names just the figures that belong to the type.
TEST(BillingLine, NamesEachBillingType) {
    EXPECT_EQ(billingLine(project(BillingType::hourly), acme()), "hourly 80.00 EUR/h");
    EXPECT_EQ(billingLine(project(BillingType::cappedHourly), acme()),
              "capped hourly 80.00 EUR/h, cap 4000.00 EUR/month");
    Project never = project(BillingType::cappedHourly);
    // A cap that never resets loses the "/month" but keeps its amount.
    never.setCapResets(CapReset::never);
    EXPECT_EQ(billingLine(never, acme()), "capped hourly 80.00 EUR/h, cap 4000.00 EUR");
    EXPECT_EQ(billingLine(project(BillingType::monthlyRetainer), acme()),
              "retainer 4000.00 EUR/month");
    EXPECT_EQ(billingLine(project(BillingType::fixedFee), acme()), "fixed fee 4000.00 EUR");
    EXPECT_EQ(billingLine(project(BillingType::prepaidHours), acme()),
              "prepaid 12.5h, then 80.00 EUR/h");
    Project forty = project(BillingType::prepaidHours);
    forty.prepaidSeconds = 144000;
    EXPECT_EQ(billingLine(forty, acme()), "prepaid 40h, then 80.00 EUR/h");
    EXPECT_EQ(billingLine(project(BillingType::nonBillable), acme()), "non-billable");
}

TEST(BillingLine, ShowsPrepaidHoursAsTheDurationTextsShowHours) {
    struct Case {
        std::int64_t seconds;
        const char* text;   // between "prepaid " and ", then"
        double jsonHours;
    };
    // Hours are shown to two decimals without trailing zeros: 45 / 3600 = 0.0125 gives 0.01, and a
    // single second falls to 0. The apostrophes just separate digits. The largest row is
    // 360000000000 / 3600 = 100000000 hours.
    const Case cases[] = {
        {26'399, "7.33h", 7.33},           // 7.333 hours typed, kept to whole seconds
        {27'000, "7.5h", 7.5},
        {1, "0h", 0},
        {45, "0.01h", 0.01},
        {360'000'000'000, "100000000h", 100'000'000},  // the most --prepaid-hours takes
    };
    for (const Case& c : cases) {
        Project bank = project(BillingType::prepaidHours);
        bank.prepaidSeconds = c.seconds;
        EXPECT_EQ(billingLine(bank, acme()),
                  "prepaid " + std::string(c.text) + ", then 80.00 EUR/h");
        // The text line and the JSON must show the same rounded hours, while prepaidSeconds keeps
        // the exact value, so nothing is lost by the rounding.
        const Json json = ProjectDTO::make(bank, acme(), true, std::nullopt, 0, 0).toJson("UTC");
        EXPECT_EQ(json.at("prepaidHours").get<double>(), c.jsonHours) << c.seconds;
        EXPECT_EQ(json.at("prepaidSeconds"), c.seconds);
        const std::string written = encodeJSON(json);
        // A large whole number of hours must be written with its digits, not with an exponent.
        EXPECT_EQ(written.find("e+"), std::string::npos) << written;
    }
}

TEST(JSONNulls, AreWrittenOnlyOnPurpose) {
    EXPECT_EQ(encodeJSON(JSONNull{}.toJson()), "null");
    // An empty nullable is written as null, unlike the unset members of the records above, which
    // are left out.
    const JSONNullable<std::string> empty;
    const JSONNullable<std::string> full{"x"};
    const JSONNullable<MoneyDTO> money{MoneyDTO::make(5, "USD")};
    EXPECT_EQ(encodeJSON(Json{{"a", empty.toJson()}, {"b", full.toJson()}}),
              "{\n  \"a\": null,\n  \"b\": \"x\"\n}");
    EXPECT_EQ(money.toJson()["amount"], "0.05");
    // Checked at compile time: the four records that can be marked unchanged meet the concept, and
    // money does not. A break here stops the build rather than failing a test.
    static_assert(UnchangedMarkable<EntryDTO> && UnchangedMarkable<TodoDTO> &&
                  UnchangedMarkable<CompanyDTO> && UnchangedMarkable<ProjectDTO>);
    static_assert(!UnchangedMarkable<MoneyDTO>);
}

}  // namespace
}  // namespace quib::cli
