#include "reports/ReportTimelineAxis.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(ReportTimelineAxisTest, OneFormatterPerCalendarZoneAndLocale) {
    const Calendar london("Europe/London");
    const Calendar tokyo("Asia/Tokyo");
    const auto first = ReportTimelineAxis::hourFormatter(london, "en_GB");
    const std::size_t count = ReportTimelineAxis::hourFormatterCount();
    EXPECT_EQ(ReportTimelineAxis::hourFormatter(Calendar("Europe/London"), "en_GB"), first);
    EXPECT_EQ(ReportTimelineAxis::hourFormatterCount(), count);
    EXPECT_NE(ReportTimelineAxis::hourFormatter(tokyo, "en_GB"), first);
    EXPECT_NE(ReportTimelineAxis::hourFormatter(london, "en_US"), first);
    EXPECT_EQ(ReportTimelineAxis::hourFormatterCount(), count + 2);
}

TEST(ReportTimelineAxisTest, TheLocalesPreferredClockWritesTheHour) {
    const Calendar utc = Calendar::utc();
    const Instant two = *utc.instant(2025, 3, 4, 14, 0);
    EXPECT_EQ(ReportTimelineAxis::hourFormatter(utc, "en_GB")->format(two), "14");
    std::string us = ReportTimelineAxis::hourFormatter(utc, "en_US")->format(two);
    for (const std::string_view odd : {std::string_view("\u202F"), std::string_view("\u00A0")})
        for (std::size_t at = us.find(odd); at != std::string::npos; at = us.find(odd))
            us.replace(at, odd.size(), " ");
    EXPECT_EQ(us, "2 PM");
}

}  // namespace
}  // namespace quib
