#include <gtest/gtest.h>

#include "export/pdf/ReportPDFBars.hpp"
#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {
namespace {

using Part = ReportPDFBars::StackPart;

void expectParts(const std::vector<Part>& got, const std::vector<Part>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].height, want[i].height, 1e-9) << i;
        EXPECT_EQ(got[i].separator, want[i].separator) << i;
    }
}

TEST(ReportPDFBarsTest, StackRaisesSmallPartsAtTheTallestPartsExpense) {
    expectParts(ReportPDFBars::stack({0.5, 0.001, 0.3}, 60, 0.75, 0.75),
                {{28.56, 0.75}, {0.75, 0}, {18, 0}});
}

TEST(ReportPDFBarsTest, StackKeepsHeightsWhenNoPartCanGiveUpTheDeficit) {
    expectParts(ReportPDFBars::stack({0.001}, 60, 0.75, 0.75), {{0.06, 0}});
    EXPECT_TRUE(ReportPDFBars::stack({}, 60, 0.75, 0.75).empty());
    // A part no taller than the gap gets none taken from it.
    expectParts(ReportPDFBars::stack({0.0125, 0.5}, 60, 0.75, 0.75), {{0.75, 0}, {30, 0}});
}

TEST(ReportPDFBarsTest, LabelIndicesKeepClearOfTodayAndTheFirst) {
    const auto weeks = ReportPDFBars::labelIndices(53, 7, 3);
    EXPECT_EQ(std::vector<int>(weeks.begin(), std::next(weeks.begin(), 6)),
              (std::vector<int>{0, 3, 7, 12, 15, 18}));
    EXPECT_EQ(*weeks.rbegin(), 51);
    EXPECT_TRUE(ReportPDFBars::labelIndices(0, std::nullopt, 1).empty());
    EXPECT_EQ(ReportPDFBars::labelIndices(12, std::nullopt, 1).size(), 12u);
    // Today closer than a stride to the first column gets no label of its own.
    EXPECT_EQ(ReportPDFBars::labelIndices(10, 1, 3), (std::set<int>{0, 3, 6, 9}));
}

TEST(ReportPDFBarsTest, ValueTexts) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{5400, "1h 30m"}, {3900, "1h 05m"}, {2700, "45m"}, {59, "0m"}, {0, ""}, {-5, ""}};
    for (const auto& c : cases) EXPECT_EQ(ReportPDFBars::valueText(c.seconds), c.text);
}

TEST(ReportPDFBarsTest, LabelOfAWeekdayBar) {
    ReportPDFBar bar;
    bar.dateText = "2 Jun";
    EXPECT_EQ(bar.label(), "2 Jun");
    bar.weekday = "Mon";
    EXPECT_EQ(bar.label(), "Mon 2 Jun");
}

}  // namespace
}  // namespace quib
