#pragma once
// One row of a report's summary: a company, or a project of a one-company
// report, with its colour, time, share of the report and money.
#include <optional>
#include <string>

#include "support/Uuid.hpp"

namespace quib {

struct ReportSummaryItem {
    Uuid id{};  // the company's or the project's
    std::string colorHex{};
    std::string companyName{};
    std::optional<std::string> projectName{};
    double seconds = 0;
    double share = 0;  // 1 is the whole report
    std::optional<std::string> amountText{};

    std::string durationText() const;
    std::string shareText() const { return shareText(seconds, share); }

    // The share in whole percent, except that a share short of the whole
    // never reads "100%" and tracked time never reads "0%".
    static std::string shareText(double seconds, double share);

    friend bool operator==(const ReportSummaryItem&, const ReportSummaryItem&) = default;
};

}  // namespace quib
