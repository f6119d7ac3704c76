#pragma once
// The summary block under the page-1 header: tracked time, billable money per currency,
// the rounding note, the item list and the effort bar, all texts finished. Positions are
// points from the block's top.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Currency.hpp"
#include "model/Project.hpp"
#include "reports/Report.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportPDFSummaryItem {
    Uuid id;
    std::string colorHex;
    std::string name;
    std::string detail;
    std::string share;  // "42%", "<1%", "99%"
    std::string duration;
    std::string amount;

    friend bool operator==(const ReportPDFSummaryItem&, const ReportPDFSummaryItem&) = default;
};

struct ReportPDFEffortSegment {
    Uuid id;
    std::string colorHex;
    double fraction = 0;

    friend bool operator==(const ReportPDFEffortSegment&, const ReportPDFEffortSegment&) = default;
};

struct ReportPDFSummary {
    static constexpr std::string_view trackedLabel = "TRACKED";
    static constexpr std::string_view billableLabel = "BILLABLE";
    static constexpr std::string_view moreColorHex = "#8E8E93";

    std::string tracked;
    std::vector<std::string> billable;
    std::optional<std::string> roundingNote;
    std::string itemsLabel;
    std::vector<ReportPDFSummaryItem> items;
    std::vector<ReportPDFEffortSegment> effort;

    ReportPDFSummary() = default;
    // The block of a report: one item per project of a one-company report, else one per
    // company, in the report's order; lines beyond the limits fold into an overflow line.
    ReportPDFSummary(const Report& report, int itemLimit, int billableLimit, std::string_view locale,
                     const LevelNames& levelNames);

    // "Monthly retainer", "Fixed fee", "Non-billable", the compact rate and "/hr", or the
    // hourly kind's name when the project has no rate.
    static std::string billingText(const Project& project, const Currency& currency,
                                   std::string_view locale);
    // "BY " and the level's singular word, upper-cased.
    static std::string byLabel(LevelNames::Level level, const LevelNames& levelNames);
    // A whole percentage; "<1%" for a sliver of time and "99%" for all but a sliver.
    static std::string shareText(double seconds, double totalSeconds);

    // How many item lines and billable lines fit on page 1 above a chart of that height.
    static int maxItems(double chartHeight);
    static int maxBillable(double chartHeight, bool hasRoundingNote);

    bool showsAmounts() const { return !billable.empty(); }
    std::vector<double> billableBaselines() const;
    double roundingNoteBaseline() const;
    std::vector<double> itemBaselines() const;
    double effortBarTop() const;
    double height() const;

    friend bool operator==(const ReportPDFSummary&, const ReportPDFSummary&) = default;
};

}  // namespace quib
