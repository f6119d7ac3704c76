#include "reports/ReportProjectColors.hpp"

#include <gtest/gtest.h>

#include "reports/ReportColoring.hpp"

namespace quib {
namespace {

using Own = std::vector<std::optional<std::string>>;
using Colours = std::vector<std::string>;

TEST(ReportProjectColors, CompanyColourOnceThenDistantCandidates) {
    // The first project takes the company blue; the violet candidate is too
    // close to that blue, the amber one too close to the third project's own
    // orange.
    EXPECT_EQ(ReportProjectColors::assign("#3B82F6",
                                          Own{std::nullopt, std::nullopt, "#F97316", std::nullopt}),
              (Colours{"#3B82F6", "#3DBFB0", "#F97316", "#D98AA6"}));
}

TEST(ReportProjectColors, ShadesOfTheCompanyColourOnceCandidatesRunOut) {
    EXPECT_EQ(ReportProjectColors::assign("#7C7CF0", Own(12, std::nullopt)),
              (Colours{"#7C7CF0", "#3DBFB0", "#E0A95A", "#D98AA6", "#7DBF8E", "#9999F3", "#6161BB",
                       "#B6B6F7", "#454586", "#D2D2FA", "#2A2A52", "#D2D2FA"}));
}

TEST(ReportProjectColors, OwnColoursStayEvenWhenEqual) {
    EXPECT_EQ(ReportProjectColors::assign("#3B82F6", Own{"#22C55E", " #22c55e", "#22C55E"}),
              (Colours{"#22C55E", " #22c55e", "#22C55E"}));
}

TEST(ReportProjectColors, ColourWithoutHueRefusesOnlyItsEqual) {
    // A grey company colour refuses no candidate by hue, so the second
    // project takes the first candidate.
    EXPECT_EQ(ReportProjectColors::assign("#A0A0A0", Own{std::nullopt, std::nullopt}),
              (Colours{"#A0A0A0", "#7C7CF0"}));
    // Sameness ignores case and surrounding spaces.
    EXPECT_EQ(ReportProjectColors::assign(" #7c7cf0 ", Own{std::nullopt, std::nullopt}),
              (Colours{" #7c7cf0 ", "#3DBFB0"}));
}

TEST(ReportColoring, RawValues) {
    for (ReportColoring coloring : allReportColorings) {
        EXPECT_EQ(reportColoring(rawValue(coloring)), coloring);
    }
    EXPECT_EQ(rawValue(ReportColoring::byCompany), "byCompany");
    EXPECT_EQ(reportColoring("ByCompany"), std::nullopt);
}

}  // namespace
}  // namespace quib
