/*
 * Checks the stored records and the rules attached to them. sampleCompany and sampleProject give
 * complete, linked records that tests copy and then alter one field at a time. The first tests
 * cover the named choices, the next ones the path from record to column values through toColumns
 * and back through fromColumns, and the rest the derived values: colours, cap resets, currency
 * rescaling, durations and ordering. Column tests address values by position, so a change in
 * column order has to be carried through here as well.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "ModelValues.hpp"
#include "model/BillingType.hpp"
#include "model/CapReset.hpp"
#include "model/Company.hpp"
#include "model/CompanyHeaderValue.hpp"
#include "model/Heartbeat.hpp"
#include "model/MoneyMath.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"

namespace quib {
namespace {

using modeltest::at;

// Dereferences the parse result without a check, so it may be given only text that is a valid
// UUID.
Uuid uuid(std::string_view text) {
    return *Uuid::parse(text);
}

// The values are picked to show up mistakes: a lower-case currency code, a header value that is
// not the default, and an archive time with a fraction of a second that must survive storage. The
// company is archived, which the refusal test relies on.
Company sampleCompany() {
    return Company{
        .id = uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
        .name = "Acme",
        .colorHex = "#7C7CF0",
        .currencyCode = "eur",
        .sortOrder = 3,
        .isArchived = true,
        .archivedAt = at("2024-03-01 10:00:00.250"),
        .headerValue = CompanyHeaderValue::money,
        .agent = std::nullopt,
        .createdAt = at("2024-01-01 08:00:00.000"),
        .updatedAt = at("2024-03-01 10:00:00.250"),
    };
}

// Belongs to sampleCompany by id. It is capped with a monthly reset and has no colour of its own,
// so the colour and reset tests can start from it and change little.
Project sampleProject() {
    return Project{
        .id = uuid("00000000-0000-0000-0000-0000000000A1"),
        .companyId = sampleCompany().id,
        .name = "Website",
        .billingType = BillingType::cappedHourly,
        .rateMinor = 10000,
        .amountMinor = 50000,
        .prepaidSeconds = 0,
        .capReset = CapReset::monthly,
        .sortOrder = 1,
        .isArchived = false,
        .archivedAt = std::nullopt,
        .currencyCode = "EUR",
        .colorHex = std::nullopt,
        .repository = std::nullopt,
        .createdAt = at("2024-01-02 08:00:00.000"),
        .updatedAt = at("2024-01-02 08:00:00.000"),
    };
}

TEST(Choices, ReadRawNamesExactly) {
    EXPECT_EQ(billingTypeNamed("cappedHourly"), BillingType::cappedHourly);
    // Near misses: wrong case, a leading space, the display name, and nothing at all. Stored names
    // are matched exactly, so none of them may be read as the real choice.
    for (std::string_view raw : {"CappedHourly", " cappedHourly", "Capped hourly", ""}) {
        EXPECT_EQ(billingTypeNamed(raw), std::nullopt) << raw;
    }
    for (BillingType type : allBillingTypes) EXPECT_EQ(billingTypeNamed(rawName(type)), type);
    // The order of the lists is fixed as well as their content, since code that walks them depends
    // on what comes first.
    EXPECT_EQ(allBillingTypes.front(), BillingType::hourly);
    EXPECT_EQ(allBillingTypes.back(), BillingType::nonBillable);
    EXPECT_EQ(capResetNamed("monthly"), CapReset::monthly);
    EXPECT_EQ(capResetNamed("Monthly"), std::nullopt);
    EXPECT_EQ(allCapResets[0], CapReset::monthly);
    EXPECT_EQ(allCapResets[1], CapReset::never);
    EXPECT_EQ(companyHeaderValueNamed("money"), CompanyHeaderValue::money);
    EXPECT_EQ(companyHeaderValueNamed("Money"), std::nullopt);
    EXPECT_EQ(allCompanyHeaderValues[0], CompanyHeaderValue::time);
    EXPECT_EQ(title(CapReset::never), "Never");
    EXPECT_EQ(title(CompanyHeaderValue::money), "Money");
}

TEST(Choices, BillingTypeFacts) {
    // Keeps the stored name apart from the one shown to people. The display text may be reworded,
    // but a changed raw name would make existing rows unreadable.
    struct Case {
        BillingType type;
        std::string_view raw;
        std::string_view display;
        bool hourlyRate;
        bool amount;
    };
    // Rate and amount are independent facts: a capped project uses both, since its cap in hours
    // comes from dividing one by the other, and a non-billable one uses neither.
    const Case cases[] = {
        {BillingType::hourly, "hourly", "Hourly", true, false},
        {BillingType::cappedHourly, "cappedHourly", "Capped hourly", true, true},
        {BillingType::monthlyRetainer, "monthlyRetainer", "Monthly retainer", false, true},
        {BillingType::fixedFee, "fixedFee", "Fixed fee", false, true},
        {BillingType::prepaidHours, "prepaidHours", "Prepaid hours", true, false},
        {BillingType::nonBillable, "nonBillable", "Non-billable", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawName(c.type), c.raw);
        EXPECT_EQ(displayName(c.type), c.display);
        EXPECT_EQ(usesHourlyRate(c.type), c.hourlyRate) << c.raw;
        EXPECT_EQ(usesAmount(c.type), c.amount) << c.raw;
    }
}

TEST(Records, CompanyColumnsRoundTripInStoredForms) {
    const Company company = sampleCompany();
    const auto values = company.toColumns();
    ASSERT_EQ(values.size(), Company::columnNames.size());
    EXPECT_EQ(Company::databaseTableName, "company");
    // get_if gives a null pointer when the column holds another type, so an id stored as text
    // fails here cleanly instead of throwing.
    const auto* id = std::get_if<Blob>(&values[0]);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->size(), 16U);
    // Times are stored as text with exactly three decimals, and flags as integers, so true is
    // written as 1.
    EXPECT_EQ(std::get<std::string>(values[6]), "2024-03-01 10:00:00.250");
    EXPECT_EQ(std::get<std::int64_t>(values[5]), 1);
    EXPECT_EQ(std::get<std::string>(values[7]), "money");
    EXPECT_TRUE(isNull(values[8]));
    // Equality over the whole record finds a column that is written to one place and read from
    // another.
    EXPECT_EQ(Company::fromColumns(values), company);
}

TEST(Records, AbsentOptionalsAreStoredAsNull) {
    Company company = sampleCompany();
    company.archivedAt.reset();
    company.headerValue.reset();
    const auto values = company.toColumns();
    // Absence is stored as null and not as empty text, so reading it back gives an empty optional
    // again.
    EXPECT_TRUE(isNull(values[6]));
    EXPECT_TRUE(isNull(values[7]));
    EXPECT_EQ(Company::fromColumns(values), company);
}

TEST(Records, RowsThatCannotMakeARecordFail) {
    // Each case below copies this good row and spoils one column, so a failure can be traced to
    // that column alone.
    auto values = sampleProject().toColumns();
    ASSERT_EQ(values.size(), 16U);
    EXPECT_EQ(Project::fromColumns(values), sampleProject());

    auto badChoice = values;
    // An unknown choice raises an error instead of falling back to a default, which would silently
    // change how the project is billed.
    badChoice[3] = std::string("CappedHourly");
    EXPECT_THROW(Project::fromColumns(badChoice), ColumnDecodeError);

    auto nullCapReset = values;
    // Null is fine in this column because the field is optional. The same value in the name column
    // below is an error.
    nullCapReset[7] = std::monostate{};
    EXPECT_EQ(Project::fromColumns(nullCapReset).capReset, std::nullopt);

    auto missingName = values;
    missingName[2] = std::monostate{};
    EXPECT_THROW(Project::fromColumns(missingName), ColumnDecodeError);

    auto badTime = values;
    // A valid ISO time, but not in the stored layout, which has a space between date and time and
    // no zone letter.
    badTime[14] = std::string("2024-01-02T08:00:00Z");
    EXPECT_THROW(Project::fromColumns(badTime), ColumnDecodeError);

    auto shortId = values;
    // One byte short of the 16 an id needs. It is refused and not padded.
    shortId[0] = Blob(15, 0);
    EXPECT_THROW(Project::fromColumns(shortId), ColumnDecodeError);

    // The column count has to match exactly. This case comes last because it alters the shared row
    // itself.
    values.pop_back();
    EXPECT_THROW(Project::fromColumns(values), ColumnDecodeError);
}

TEST(Records, IdsWrittenAsTextByOlderVersionsStillRead) {
    // Starts from current columns and puts in the older forms: the id as text, in lower case
    // although the sample writes it in upper case, and a time without decimals, which reads as
    // .000.
    auto values = sampleProject().toColumns();
    values[0] = std::string("00000000-0000-0000-0000-0000000000a1");
    values[14] = std::string("2024-01-02 08:00:00");
    EXPECT_EQ(Project::fromColumns(values), sampleProject());
    // Accepting text ids does not mean accepting any text; what can't be parsed still fails.
    values[0] = std::string("not an id");
    EXPECT_THROW(Project::fromColumns(values), ColumnDecodeError);
}

TEST(Records, InstantsKeepOnlyMilliseconds) {
    Company company = sampleCompany();
    // This is 10:00:00.250400 on 1 March 2024. The last 400 microseconds must already be gone from
    // the field, because the column text has no room for them and the copy read back would
    // otherwise differ.
    company.updatedAt = toInstant(std::chrono::sys_time<std::chrono::microseconds>(
        std::chrono::microseconds(1'709'287'200'250'400)));
    // The record keeps milliseconds, so a copy read back is equal.
    EXPECT_EQ(Company::fromColumns(company.toColumns()), company);
}

TEST(Records, EqualityAndHashCoverEveryField) {
    // Filled by position, so a reordered struct would either fail to compile or put values in the
    // wrong fields.
    const PlanItem item{uuid("00000000-0000-0000-0000-0000000000B1"),
                        sampleProject().id,
                        "Write copy",
                        "2024-05-01",
                        std::nullopt,
                        0,
                        at("2024-05-01 08:00:00.000"),
                        at("2024-05-01 08:00:00.000")};
    PlanItem reordered = item;
    reordered.sortOrder = 1;
    PlanItem touched = item;
    // One millisecond is the smallest step the stored form can hold, and it must be enough to make
    // two items differ.
    touched.updatedAt += std::chrono::milliseconds(1);
    EXPECT_NE(item, reordered);
    EXPECT_NE(item, touched);
    // Four items go in and the repeated one is dropped, leaving three. That needs equal items to
    // hash alike and the two altered copies to be told apart.
    const std::unordered_set<PlanItem> items{item, reordered, touched, item};
    EXPECT_EQ(items.size(), 3U);
    EXPECT_EQ(PlanItem::fromColumns(item.toColumns()), item);
    EXPECT_EQ(PlanItem::databaseTableName, "plan_item");
}

TEST(Records, PlanItemIsCompletedWhenACompletionTimeIsPresent) {
    PlanItem item{};
    EXPECT_FALSE(item.isCompleted());
    // A completion time far in the future still counts. Presence decides, with no comparison
    // against the current time.
    item.completedAt = at("2099-01-01 00:00:00.000");
    EXPECT_TRUE(item.isCompleted());
    item.completedAt.reset();
    EXPECT_FALSE(item.isCompleted());
}

TEST(Company, DerivedValues) {
    Company company = sampleCompany();
    // The record holds "eur" in lower case, so the lookup has to ignore case.
    EXPECT_EQ(company.currency(), Currency::eur());
    company.headerValue.reset();
    EXPECT_EQ(company.header(), CompanyHeaderValue::time);
    // Choosing the default explicitly is stored, so "time" and "not chosen" stay different in the
    // record although header() reads both the same.
    company.setHeader(CompanyHeaderValue::time);
    EXPECT_EQ(company.headerValue, CompanyHeaderValue::time);
    EXPECT_FALSE(company.isAgent());
    // An empty agent text still marks the company as an agent: what counts is that the field is
    // set.
    company.agent = "";
    EXPECT_TRUE(company.isAgent());
}

TEST(Company, NextColourWalksThePalette) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(Company::nextColorHex(Texts{}), "#7C7CF0");
    // Used colours are compared without regard to case, but not trimmed: the leading space in the
    // next check keeps the first colour free.
    EXPECT_EQ(Company::nextColorHex(Texts{"#7c7cf0"}), "#3DBFB0");
    EXPECT_EQ(Company::nextColorHex(Texts{" #7C7CF0"}), "#7C7CF0");
    // While any palette colour is unused, the first such one is taken. Once all are used, the
    // number of colours picks the place: 5 mod 5 is 0, which gives the first colour again.
    const Texts palette{"#7C7CF0", "#3DBFB0", "#E0A95A", "#D98AA6", "#7DBF8E"};
    EXPECT_EQ(Company::nextColorHex(palette), "#7C7CF0");
    Texts seven = palette;
    seven.push_back("#3B82F6");
    seven.push_back("#22C55E");
    // Seven colours with the whole palette among them: 7 mod 5 is 2, the third entry. The two
    // extra colours are not in the palette but still count.
    EXPECT_EQ(Company::nextColorHex(seven), "#E0A95A");
}

TEST(Company, LightVariants) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> light;
    };
    // A lookup ignores case and outer blanks, as " #9999f3\t" shows. No variant exists for some
    // colours, among them "#5B5BE0", which is itself the variant of another, so applying the
    // lookup twice does not keep changing that colour. Text with too few digits gives nothing.
    const Case cases[] = {
        {"#7C7CF0", "#5B5BE0"},    {" #9999f3\t", "#7F7FE7"}, {"#6161BB", "#4747AF"},
        {"#F97316", "#EA580C"},    {"#FA9249", "#EF7D41"},    {"#D97757", "#C2603F"},
        {"#4A281E", "#422115"},    {"#3B82F6", std::nullopt}, {"#8E8E93", std::nullopt},
        {"#5B5BE0", std::nullopt}, {"#7C7CF", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto light = Company::lightVariant(c.text);
        if (c.light) {
            EXPECT_EQ(light, std::string(*c.light)) << c.text;
        } else {
            EXPECT_EQ(light, std::nullopt) << c.text;
        }
    }
}

TEST(Company, CustomColours) {
    // Custom means not among the ten presets. Case is ignored, but a trailing space is enough to
    // make a preset count as custom.
    EXPECT_FALSE(Company::isCustomColour("#3b82f6"));
    EXPECT_FALSE(Company::isCustomColour("#D98AA6"));
    // This colour belongs to the palette that nextColorHex walks, yet it is not a preset. The two
    // lists are separate, so an automatically chosen colour can be custom.
    EXPECT_TRUE(Company::isCustomColour("#7DBF8E"));
    EXPECT_TRUE(Company::isCustomColour("#8E8E93"));
    EXPECT_TRUE(Company::isCustomColour("#3B82F6 "));
    EXPECT_EQ(Company::colorPresets.size(), 10U);
}

TEST(Project, BillingTypeChangesSetTheCapReset) {
    Project project = sampleProject();
    // The fields are set directly to reach a plain hourly start without going through the method
    // under test.
    project.billingType = BillingType::hourly;
    project.capReset.reset();
    // Moving into the capped type fills in a monthly reset, and moving out clears it, so no other
    // type is left with a reset by this route.
    project.assignBillingType(BillingType::cappedHourly);
    EXPECT_EQ(project.capReset, CapReset::monthly);
    project.assignBillingType(BillingType::fixedFee);
    EXPECT_EQ(project.capReset, std::nullopt);

    project.assignBillingType(BillingType::cappedHourly);
    project.setCapResets(CapReset::never);
    // Assigning the type the project already has must not count as a change, or saving it again
    // would turn the chosen never back into monthly.
    project.assignBillingType(BillingType::cappedHourly);
    EXPECT_EQ(project.capReset, CapReset::never);
}

TEST(Project, CapResetDefaults) {
    Project project = sampleProject();
    project.capReset.reset();
    // A missing reset reads as never, although assignBillingType would have filled in monthly. A
    // row stored without one is thus counted over its lifetime.
    EXPECT_EQ(project.capResets(), CapReset::never);
    EXPECT_FALSE(project.resetsMonthly());
    project.billingType = BillingType::fixedFee;
    // Puts the project in a state that assignBillingType would not leave behind. The type is
    // checked as well as the reset, so a leftover monthly has no effect.
    project.capReset = CapReset::monthly;
    EXPECT_FALSE(project.resetsMonthly());
    project.billingType = BillingType::cappedHourly;
    EXPECT_TRUE(project.resetsMonthly());
}

TEST(Project, ResolvedColour) {
    Company company = sampleCompany();
    Project project = sampleProject();
    // Blank text counts as having no colour, so the company's is used.
    project.colorHex = "   ";
    EXPECT_EQ(project.resolvedColorHex(company), "#7C7CF0");
    EXPECT_EQ(project.ownColorHex(), std::nullopt);
    project.colorHex = " #22C55E\t";
    // The project's own colour wins and is trimmed. The second argument, which picks a shade of
    // the company colour, then has no effect.
    EXPECT_EQ(project.resolvedColorHex(company, 3), "#22C55E");
    project.colorHex.reset();
    // With no colour of its own, 0 gives the company colour itself and 1 gives the next shade, so
    // projects of one company can be told apart.
    EXPECT_EQ(project.resolvedColorHex(company, 1), "#9999F3");
    EXPECT_EQ(project.resolvedColorHex(company, 0), "#7C7CF0");
    company.colorHex = "#abcdef";
    // A company colour from outside the palette is returned as written, with its case unchanged.
    EXPECT_EQ(project.resolvedColorHex(company), "#abcdef");
}

TEST(Project, ArchivedRefusal) {
    Company company = sampleCompany();  // archived
    Project project = sampleProject();
    // Both are archived now. The project is named first, since bringing back the company alone
    // would not be enough.
    project.isArchived = true;
    EXPECT_EQ(project.archivedRefusal(&company),
              "Website is archived; `quib-cli project unarchive` brings it back.");
    project.isArchived = false;
    EXPECT_EQ(project.archivedRefusal(&company),
              "Acme is archived; `quib-cli company unarchive` brings it back.");
    // Without a company only the project's own flag can refuse, so a missing one is not treated as
    // archived.
    EXPECT_EQ(project.archivedRefusal(nullptr), std::nullopt);
    company.isArchived = false;
    EXPECT_EQ(project.archivedRefusal(&company), std::nullopt);
}

TEST(Project, RescaledMovesAmountsBetweenCurrencies) {
    Project project = sampleProject();
    project.rateMinor = 12345;
    project.amountMinor = 150;
    // Dollars have two decimals and yen none, so amounts are divided by 100: 12345 becomes 123,
    // and 150, which is 1.5, becomes 2. No exchange rate is involved, only the place of the
    // decimal point.
    const Project yen = project.rescaled(Currency::usd(), Currency("JPY"));
    EXPECT_EQ(yen.rateMinor, 123);
    EXPECT_EQ(yen.amountMinor, 2);
    EXPECT_EQ(yen.currencyCode, "JPY");
    // The caller's time stamp is carried over, so rescaling alone does not mark the record as
    // changed.
    EXPECT_EQ(yen.updatedAt, project.updatedAt);
    project.amountMinor = -150;
    // A negative half rounds to -2, the mirror image of the positive case.
    EXPECT_EQ(project.rescaled(Currency::usd(), Currency("JPY")).amountMinor, -2);

    project.rateMinor = 5;
    project.amountMinor = money::int64Max;
    // Yen to dinar goes from no decimals to three, so 5 becomes 5000. The largest amount can't be
    // multiplied by 1000 within 64 bits; it stays at the limit instead of wrapping round to a
    // wrong sign.
    const Project dinar = project.rescaled(Currency("JPY"), Currency("KWD"));
    EXPECT_EQ(dinar.rateMinor, 5000);
    EXPECT_EQ(dinar.amountMinor, money::int64Max);
    project.amountMinor = money::int64Min;
    EXPECT_EQ(project.rescaled(Currency("JPY"), Currency("KWD")).amountMinor, money::int64Min);

    // Both currencies have two decimals, so the numbers stay as they are, even the extreme amount
    // set above. The sample already carries EUR, which is why the whole record compares equal.
    const Project same = project.rescaled(Currency::usd(), Currency::eur());
    EXPECT_EQ(same, project);
}

TEST(TimeEntry, ColumnsAndDefaults) {
    // Only three fields are given; the checks below rely on the defaults for the others, including
    // no end time, which is what makes an entry running.
    TimeEntry entry{.id = uuid("00000000-0000-0000-0000-0000000000C1"),
                    .projectId = sampleProject().id,
                    .startedAt = at("2024-05-01 09:00:00.125")};
    EXPECT_FALSE(entry.linkCopy);
    EXPECT_FALSE(entry.copiesFrozen);
    EXPECT_TRUE(entry.isRunning());
    const auto values = entry.toColumns();
    ASSERT_EQ(values.size(), 16U);
    EXPECT_TRUE(isNull(values[2]));
    EXPECT_EQ(std::get<std::int64_t>(values[12]), 0);
    EXPECT_EQ(TimeEntry::fromColumns(values), entry);
    TimeEntry frozen = entry;
    frozen.copiesFrozen = true;
    EXPECT_NE(frozen, entry);
    // Unequal values are allowed to share a hash, so this asks for more than equality does: the
    // flag has to take part in the hash.
    EXPECT_NE(std::hash<TimeEntry>{}(frozen), std::hash<TimeEntry>{}(entry));

    const Heartbeat beat{entry.id, at("2024-05-01 09:05:00.000")};
    EXPECT_EQ(Heartbeat::fromColumns(beat.toColumns()), beat);
}

TEST(TimeEntry, KindsOfEntry) {
    TimeEntry entry{};
    // Naming an agent is not enough to make agent time. The session decides, and an empty session
    // text is still a session.
    entry.agent = "claude";
    EXPECT_FALSE(entry.isAgentTime());
    entry.agentSession = "";
    EXPECT_TRUE(entry.isAgentTime());
    EXPECT_FALSE(entry.isCopy());
    // A default-made id is a value all the same, so the entry counts as a copy.
    entry.copiedFromId = Uuid();
    EXPECT_TRUE(entry.isCopy());
}

TEST(TimeEntry, IsLocal) {
    TimeEntry entry{};
    // An entry without a device key is local everywhere, even when this device's own key is
    // unknown.
    EXPECT_TRUE(entry.isLocal(std::nullopt));
    EXPECT_TRUE(entry.isLocal("A1"));
    entry.deviceKey = "A1";
    EXPECT_TRUE(entry.isLocal("A1"));
    // Keys are compared with case. An entry that has a key is not local when there is no own key
    // to compare it with.
    EXPECT_FALSE(entry.isLocal("a1"));
    EXPECT_FALSE(entry.isLocal(std::nullopt));
}

TEST(TimeEntry, DurationsCountWholeSeconds) {
    struct Case {
        std::string_view start;
        std::optional<std::string_view> end;
        std::string_view now;
        double seconds;
    };
    // Each end is cut down to its whole second before subtracting. From .900 to 01.100 counts as 1
    // although 0.2 seconds passed, and from .100 to .900 counts as 0. An end before the start
    // gives 0, not a negative time. The last case needs rounding down and not towards zero: -0.5
    // becomes -1 and 0.5 becomes 0, a difference of 1.
    const Case cases[] = {
        {"2024-05-01 10:00:00.900", "2024-05-01 10:00:01.100", "2024-05-02 00:00:00.000", 1},
        {"2024-05-01 10:00:00.100", "2024-05-01 10:00:00.900", "2024-05-02 00:00:00.000", 0},
        {"2024-05-01 10:00:00.000", "2024-05-01 09:00:00.000", "2024-05-02 00:00:00.000", 0},
        {"2024-05-01 10:00:00.000", std::nullopt, "2024-05-01 09:00:00.000", 0},
        {"2024-05-01 10:00:00.000", std::nullopt, "2024-05-01 10:30:00.999", 1800},
        {"1969-12-31 23:59:59.500", "1970-01-01 00:00:00.500", "2024-05-02 00:00:00.000", 1},
    };
    for (const auto& c : cases) {
        TimeEntry entry{};
        entry.startedAt = at(c.start);
        // Without an end the entry is running and the given now takes its place; the finished
        // cases use a much later now to show that it is ignored.
        if (c.end) entry.endedAt = at(*c.end);
        EXPECT_EQ(entry.duration(at(c.now)), c.seconds) << c.start;
    }
}

TEST(TimeEntry, DurationWithinARange) {
    TimeEntry running{};
    running.startedAt = at("2024-05-01 09:00:00.000");
    const InstantRange morning{at("2024-05-01 08:00:00.000"), at("2024-05-01 12:00:00.000")};
    // The running entry ends at now while now lies in the range, and at the end of the range once
    // now is past it: 09:00 to 12:00 is 10800 seconds.
    EXPECT_EQ(running.duration(morning, at("2024-05-01 10:30:00.500")), 5400);
    EXPECT_EQ(running.duration(morning, at("2024-05-01 13:00:00.000")), 10800);

    TimeEntry entry{};
    // Both ends have fractions, so the ranges that touch them test the rounding. The 0.3 seconds
    // after 11:00 lie within one whole second and count as 0.
    entry.startedAt = at("2024-05-01 09:00:00.700");
    entry.endedAt = at("2024-05-01 11:00:00.300");
    const Instant now = at("2024-05-02 00:00:00.000");
    EXPECT_EQ(entry.duration({at("2024-05-01 08:00:00.000"), at("2024-05-01 09:00:00.000")}, now),
              0);
    EXPECT_EQ(entry.duration({at("2024-05-01 11:00:00.000"), at("2024-05-01 12:00:00.000")}, now),
              0);
    EXPECT_EQ(entry.duration({at("2024-05-01 09:30:00.000"), at("2024-05-01 09:40:00.000")}, now),
              600);
    // Adjacent ranges add up to the whole, wherever the cut falls.
    const Instant a = at("2024-05-01 08:00:00.000");
    const Instant c = at("2024-05-01 12:00:00.000");
    // The cuts fall in the starting second, in the middle and in the ending second. A cut at
    // 10:15:30.999 is taken as 10:15:30 on both sides, giving 4530 + 2670 = 7200. Rounding each
    // length instead of each end could lose a second at every cut, and daily totals would not
    // match the whole.
    for (std::string_view cut :
         {"2024-05-01 09:00:00.400", "2024-05-01 10:15:30.999", "2024-05-01 11:00:00.100"}) {
        const Instant b = at(cut);
        EXPECT_EQ(entry.duration({a, b}, now) + entry.duration({b, c}, now),
                  entry.duration({a, c}, now))
            << cut;
    }
}

TEST(PlanItem, OpenBeforeDoneThenSortOrderThenCreation) {
    PlanItem a;
    a.sortOrder = 5;
    a.createdAt = at("2026-01-02 00:00:00.000");
    // Same sort order but created a day earlier, so creation time alone separates the two.
    PlanItem b = a;
    b.createdAt = at("2026-01-01 00:00:00.000");
    PlanItem done;
    done.sortOrder = 0;
    done.completedAt = at("2026-01-03 00:00:00.000");
    EXPECT_TRUE(PlanItem::todoOrder(b, a));
    EXPECT_FALSE(PlanItem::todoOrder(a, b));
    // The finished item has the lower sort order, 0 against 5, and still comes last: being open is
    // compared first.
    EXPECT_TRUE(PlanItem::todoOrder(a, done));
    EXPECT_FALSE(PlanItem::todoOrder(done, a));
    // An item must not come before itself, or the function could not be used with std::sort.
    EXPECT_FALSE(PlanItem::todoOrder(a, a));
    // Signed: a negative sort order comes before zero.
    PlanItem first = a;
    first.sortOrder = -1;
    // Read as unsigned, -1 would be the largest value and sort after 5. The item was also created
    // later than b, so its place comes from the sort order.
    EXPECT_TRUE(PlanItem::todoOrder(first, b));
}

}  // namespace
}  // namespace quib
