/*
 * Checks how a summary row turns its seconds and share into display text.
 */
#include "reports/ReportSummaryItem.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(ReportSummaryItem, ShareText) {
    // Rounding must not overstate: 0.996 stays at 99% because only a full share reads 100%. A tiny
    // share reads <1% only when there is time behind it.
    const struct {
        double seconds;
        double share;
        const char* text;
    } cases[] = {
        {100, 0.996, "99%"}, {10, 0.004, "<1%"}, {0, 0, "0%"},       {100, 0.5, "50%"},
        {100, 1, "100%"},    {100, 0.42, "42%"}, {100, 0.005, "1%"}, {0, 0.004, "0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        EXPECT_EQ(ReportSummaryItem::shareText(c.seconds, c.share), c.text);
    }
}

TEST(ReportSummaryItem, RowTextsComeFromItsValues) {
    ReportSummaryItem item;
    item.seconds = 3660;
    item.share = 0.25;
    EXPECT_EQ(item.shareText(), "25%");
    EXPECT_EQ(item.durationText(), "1h 01m");
}

}  // namespace
}  // namespace quib
