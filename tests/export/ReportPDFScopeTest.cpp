/*
 * Checks the two scope texts of a PDF report: the "All ..." label, built from the plural
 * company-level word, and the date range, written for a given calendar, month pattern and locale.
 */
#include <gtest/gtest.h>

#include <string>

#include "export/ReportPDFScope.hpp"
#include "model/Calendar.hpp"
#include "settings/LevelNames.hpp"

namespace quib {
namespace {

using Level = LevelNames::Level;
using Preset = LevelNames::Preset;

TEST(ReportPDFScopeTest, AllNamesThePluralCompanyWord) {
    LevelNames names;
    EXPECT_EQ(ReportPDFScope::all(names), "All Companies");
    names.preset = Preset::creator;
    EXPECT_EQ(ReportPDFScope::all(names), "All Channels");
    names.preset = Preset::personal;
    EXPECT_EQ(ReportPDFScope::all(names), "All Areas");
    names.preset = Preset::custom;
    names.custom[Level::company] = {"Client", "Clients"};
    EXPECT_EQ(ReportPDFScope::all(names), "All Clients");
    // A plural of nothing but whitespace counts as unset, and the fallback is the standard
    // "Companies", not a word formed from the custom singular.
    names.custom[Level::company] = {"Client", "  \n"};
    EXPECT_EQ(ReportPDFScope::all(names), "All Companies");
}

TEST(ReportPDFScopeTest, RangeTextShortensWhereBothEndsShareAMonthOrAYear) {
    const Calendar berlin("Europe/Berlin");
    auto at = [&](int y, int m, int d, int h = 0) { return *berlin.instant(y, m, d, h); };
    // Both ends are days that belong to the range: 2 to 8 March reads "2 – 8", and two times on
    // one day give a single date. The year is repeated only when it differs.
    const struct {
        Instant from;
        Instant to;
        const char* month;
        const char* text;
    } cases[] = {
        {at(2026, 3, 5), at(2026, 3, 5, 23), "MMM", "5 Mar 2026"},
        {at(2026, 3, 2), at(2026, 3, 8), "MMM", "2 \u2013 8 Mar 2026"},
        {at(2026, 2, 24), at(2026, 3, 2), "MMM", "24 Feb \u2013 2 Mar 2026"},
        {at(2025, 12, 29), at(2026, 1, 4), "MMM", "29 Dec 2025 \u2013 4 Jan 2026"},
        {at(2025, 6, 2), at(2025, 6, 8), "MMMM", "2 \u2013 8 June 2025"},
        {at(2025, 6, 30), at(2025, 7, 6), "MMMM", "30 June \u2013 6 July 2025"},
        {at(2025, 6, 8, 1), at(2025, 6, 8, 22), "MMMM", "8 June 2025"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportPDFScope::rangeText(c.from, c.to, c.month, berlin, "en_GB"), c.text);
    }
}

}  // namespace
}  // namespace quib
