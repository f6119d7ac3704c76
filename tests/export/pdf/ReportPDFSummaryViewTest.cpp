/*
 * Checks how fractions of tracked time become the segment widths of the summary's 511-wide effort
 * bar.
 */
#include "export/pdf/ReportPDFSummaryView.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quib {
namespace {

TEST(ReportPDFSummaryView, EffortSegmentsKeepTheirMinimumAtTheExpenseOfTheOthers) {
    struct Case {
        std::vector<double> fractions;
        std::vector<double> widths;
    };
    // Three segments leave 508 after two gaps of 1.5. The shares 0.004 and 0.001 would get 2.03
    // and 0.51, are raised to 3, and the first gives up the difference, ending at 502.
    for (const Case& c : std::vector<Case>{
             {{0.995, 0.004, 0.001}, {502, 3, 3}},
             {{1.0}, {511}},
             {{0.5, 0.5}, {254.75, 254.75}},
             {{0.25}, {127.75}},  // a bar short of the whole is not stretched
             {{}, {}},
         }) {
        const std::vector<double> widths = ReportPDFSummaryView::effortWidths(c.fractions);
        ASSERT_EQ(widths.size(), c.widths.size());
        for (std::size_t i = 0; i < widths.size(); ++i) {
            EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << i;
        }
    }
}

}  // namespace
}  // namespace quib
