// `report --progress` when no prepaid bank or cap has time in the period: the line tells a
// scope that has none from one whose banks and caps only had no time then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/entry/EntryCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

class ReportProgressScopeTest : public EntryCommandTest {
protected:
    void SetUp() override {
        EntryCommandTest::SetUp();
        other = acme;
        other.id = Uuid::random();
        other.name = "Other";
        other.sortOrder = 1;
        Project own = project("Own");
        own.companyId = other.id;
        own.rateMinor = 5000;
        seed(other, own);

        Project bank = project("Support");
        bank.billingType = BillingType::prepaidHours;
        bank.rateMinor = 9000;
        bank.prepaidSeconds = 20 * 3600;
        Project capped = project("Retainer work");
        capped.billingType = BillingType::cappedHourly;
        capped.rateMinor = 10000;
        capped.amountMinor = 20000;
        capped.capReset = CapReset::monthly;
        seed(bank, capped);
        // Used in February only: 3 of the 20 hours, and an hour of the cap.
        entryOn(bank, utc("2024-02-10", "09:00"), utc("2024-02-10", "12:00"));
        entryOn(capped, utc("2024-02-12", "09:00"), utc("2024-02-12", "10:00"));
        entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"));
    }

    // The line the progress section gives without a table: the one before the count line's
    // blank line.
    std::string progressLine(std::vector<std::string> arguments) const {
        arguments.push_back("--progress");
        std::vector<std::string> shown = lines(std::move(arguments));
        if (!shown.empty() && shown.back().empty()) shown.pop_back();
        return shown.size() >= 3 ? shown[shown.size() - 3] : "";
    }

    Company other;
};

TEST_F(ReportProgressScopeTest, NoTimeOnTheBanksAndCapsIsToldApartFromNoneAtAll) {
    const std::string noTime = "No time on prepaid or capped projects in this period.";
    const std::string none = "No prepaid banks or caps.";
    EXPECT_EQ(progressLine({"report", "month"}), noTime);
    EXPECT_EQ(progressLine({"report", "month", "-c", "Acme"}), noTime);
    EXPECT_EQ(progressLine({"report", "month", "-c", "Other"}), none);
    // The items stay those with time in the period, in the JSON too.
    EXPECT_EQ(okJson({"report", "month", "--progress"}).at("progress"), Json::array());
    const std::string february = ok({"report", "last-month", "--progress", "--style", "plain"});
    EXPECT_NE(february.find("Prepaid and caps (as of 2024-03-04 12:00)"), std::string::npos)
        << february;

    // Archived, a bank or a cap is put away: the scope has none.
    ok({"project", "archive", "Support"});
    EXPECT_EQ(progressLine({"report", "month"}), noTime);
    ok({"project", "archive", "Retainer work"});
    EXPECT_EQ(progressLine({"report", "month"}), none);
    EXPECT_EQ(okJson({"report", "month", "--progress"}).at("progress"), Json::array());
}

}  // namespace
}  // namespace quib::cli::testing
