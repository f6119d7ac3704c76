/*
 * Compares the period, company and export texts of a scope with fixed strings, using reports whose
 * range and clock are set by hand. The range gives the dates and the period gives the kind of
 * wording, so each case passes the two in agreement. Ranges are half-open, with the upper instant
 * the first one outside, while the day keys of a custom period include both ends.
 */
#include <gtest/gtest.h>

#include "../ExportFixture.hpp"
#include "export/ReportPDFScope.hpp"

namespace quib {
namespace {

using exporttest::at;
using exporttest::london;

Report reportOf(Instant lower, Instant upper) {
    Report report;
    report.range = {lower, upper};
    report.calendar = london();
    // Noon differs from the 14:05 handed to the scope, which shows that the export stamp comes
    // from the scope's own argument.
    report.now = at(2025, 6, 3, 12);
    return report;
}

// The text must be a valid day, because the parse result is dereferenced at once.
DayKey dayKey(const char* text) { return *DayKey::parse(text); }

TEST(ReportPDFScopePartsTest, SubtitleOfEachKindOfPeriod) {
    const struct {
        Report report;
        ReportPeriod period;
        const char* subtitle;
    } cases[] = {
        {reportOf(at(2025, 6, 2), at(2025, 6, 3)), ReportPeriod::today(), "Monday, 2 June 2025 \u00B7 All Companies"},
        {reportOf(at(2025, 6, 2), at(2025, 6, 9)), ReportPeriod::thisWeek(),
         "Week 23 \u00B7 2 \u2013 8 June 2025 \u00B7 All Companies"},
        {reportOf(at(2025, 6, 1), at(2025, 7, 1)), ReportPeriod::thisMonth(),
         "June 2025 \u00B7 1 \u2013 30 Jun \u00B7 All Companies"},
        {reportOf(at(2025, 6, 2), at(2025, 6, 12)),
         ReportPeriod::custom(dayKey("2025-06-02"), dayKey("2025-06-11")),
         "2 \u2013 11 June 2025 \u00B7 10 days \u00B7 All Companies"},
    };
    for (const auto& c : cases) {
        const ReportPDFScope scope(c.report, c.period, std::nullopt, at(2025, 6, 3, 14, 5), "en_GB",
                                   LevelNames{});
        EXPECT_EQ(scope.subtitle(), c.subtitle);
        EXPECT_EQ(scope.exported, "Exported 3 Jun 2025, 14:05");
    }
}

TEST(ReportPDFScopePartsTest, CustomSpansThatFillAUnitTakeItsPieces) {
    const auto twoDays =
        ReportPDFScope::periodParts(dayKey("2025-06-02"), dayKey("2025-06-03"), std::nullopt,
                                    london(), "en_GB", at(2025, 6, 3));
    EXPECT_EQ(twoDays, (std::vector<std::string>{"2 \u2013 3 June 2025", "2 days"}));
    // Monday 2 to Sunday 8 June fills a calendar week, so the custom period leads with the week
    // number as thisWeek does.
    const Report week = reportOf(at(2025, 6, 2), at(2025, 6, 9));
    const ReportPDFScope scope(week, ReportPeriod::custom(dayKey("2025-06-02"), dayKey("2025-06-08")),
                               std::string("Acme"), at(2025, 6, 3), "en_GB");
    EXPECT_EQ(scope.parts.front(), "Week 23");
    EXPECT_EQ(scope.parts.back(), "Acme");
}

TEST(ReportPDFScopePartsTest, ARangeShorterThanASecondIsOneDay) {
    // Both ends lie in the same second of 2 June, and the result must still read as one date.
    const Report report = reportOf(at(2025, 6, 2, 10), at(2025, 6, 2, 10) + std::chrono::milliseconds(500));
    const ReportPDFScope scope(report, ReportPeriod::custom(dayKey("2025-06-02"), dayKey("2025-06-02")),
                               std::string("Acme"), at(2025, 6, 3), "en_GB");
    EXPECT_EQ(scope.parts.front(), "Monday, 2 June 2025");
}

}  // namespace
}  // namespace quib
