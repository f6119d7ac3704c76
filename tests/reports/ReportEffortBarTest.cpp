#include "reports/ReportEffortBar.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

using Widths = std::vector<double>;

TEST(ReportEffortBar, SmallValuesKeepTheLeastWidth) {
    EXPECT_EQ(ReportEffortBar::widths({100, 1}, 100), (Widths{92, 6}));
    // Pinning the smallest leaves less room, which pushes the next one under
    // the least width on the second pass.
    EXPECT_EQ(ReportEffortBar::widths({100, 13, 1}, 60), (Widths{44, 6, 6}));
}

TEST(ReportEffortBar, TightAndDegenerateBars) {
    const struct {
        const char* name;
        Widths values;
        double width;
        Widths expected;
    } cases[] = {
        {"room below the least widths", {5, 1, 1}, 10, {2, 2, 2}},
        {"width smaller than the gaps", {5, 1, 1}, 3, {0, 0, 0}},
        {"all values zero", {0, 0}, 100, {49, 49}},
        {"a single value", {3}, 40, {40}},
        {"a single value, negative width", {3}, -5, {0}},
        {"no values", {}, 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportEffortBar::widths(c.values, c.width), c.expected);
    }
}

}  // namespace
}  // namespace quib
