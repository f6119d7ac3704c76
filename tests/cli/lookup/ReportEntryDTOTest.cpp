/*
 * Checks which billing members entryDTO writes for a report entry, with billing on and off and
 * with or without a current time. The tests start from one fixed hour of work and change just the
 * billing type or the counted seconds. Absence matters as much as value here: a member that does
 * not apply must be missing, not null.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/lookup/OutputRecordBuilders.hpp"
#include "services/ServicesFixture.hpp"

namespace quib::cli {
namespace {

using testing::at;

// The span from 09:00 to 10:00 equals the 3600 seconds counted, so an unchanged entry lies wholly
// inside the range. Tests of partial depend on that match.
ReportEntry reportEntry(BillingType type) {
    ReportEntry e;
    e.id = Uuid::random();
    e.companyId = Uuid::random();
    e.projectId = Uuid::random();
    e.companyName = "North";
    e.projectName = "Site";
    e.billingType = type;
    e.currency = Currency("EUR");
    e.startedAt = at("2025-03-03 09:00:00.000");
    e.endedAt = at("2025-03-03 10:00:00.000");
    e.seconds = 3600;
    e.billedSeconds = 3600;
    e.amountMinor = 6000;
    return e;
}

// Looks at nested values too: iterating an object visits its values, not its keys. An empty object
// or array holds no null.
bool hasNull(const Json& json) {
    if (json.is_null()) return true;
    if (!json.is_structured()) return false;
    for (const auto& item : json)
        if (hasNull(item)) return true;
    return false;
}

TEST(ReportEntryDTO, BillingOffWritesNothingAboutBilling) {
    const Json json = entryDTO(reportEntry(BillingType::hourly), false, std::nullopt).toJson("UTC");
    for (const char* key : {"billingType", "billedSeconds", "billed", "earned", "partial"})
        EXPECT_FALSE(json.contains(key)) << key;
    EXPECT_FALSE(hasNull(json));
    EXPECT_EQ(json.at("seconds"), 3600);
}

// The billing type decides whether earned is set: the amount of 6000 is there in each case, yet a
// retainer, a fixed fee and non-billable work leave it out.
TEST(ReportEntryDTO, EarnedOnlyForTimeBilling) {
    struct Case {
        BillingType type;
        bool earned;
    };
    for (const Case& c : std::vector<Case>{{BillingType::hourly, true},
                                           {BillingType::cappedHourly, true},
                                           {BillingType::prepaidHours, true},
                                           {BillingType::monthlyRetainer, false},
                                           {BillingType::fixedFee, false},
                                           {BillingType::nonBillable, false}}) {
        const EntryDTO dto = entryDTO(reportEntry(c.type), true, std::nullopt);
        EXPECT_EQ(dto.earned.has_value(), c.earned) << rawName(c.type);
        EXPECT_EQ(dto.billingType, std::string(rawName(c.type)));
    }
    const EntryDTO dto = entryDTO(reportEntry(BillingType::hourly), true, std::nullopt);
    EXPECT_EQ(dto.billedSeconds, 3600);
    ASSERT_TRUE(dto.earned);
    EXPECT_EQ(dto.earned->currency, "EUR");
}

TEST(ReportEntryDTO, PartialOnlyWithANowAndASpanOutsideTheRange) {
    ReportEntry e = reportEntry(BillingType::hourly);
    const Instant now = at("2025-03-20 12:00:00.000");
    // The full 3600 seconds are counted, so partial stays unset rather than becoming false.
    EXPECT_EQ(entryDTO(e, true, now).partial, std::nullopt);
    e.seconds = 1800;  // half of it lies outside the range
    EXPECT_EQ(entryDTO(e, true, now).partial, true);
    EXPECT_EQ(entryDTO(e, true, std::nullopt).partial, std::nullopt);
}

}  // namespace
}  // namespace quib::cli
