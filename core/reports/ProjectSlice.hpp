#pragma once
// One project's share of a report with the colour the report draws it in:
// the same colour in the chart, the timeline, the legend and the exports.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/BillingType.hpp"
#include "model/Currency.hpp"
#include "reports/ReportColoring.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct CompanyTotal;

struct ProjectSlice {
    Uuid projectId{};
    Uuid companyId{};
    std::string projectName{};
    std::string companyName{};
    // The project's name, or "Company · Project" when another project of the
    // report bears the same name.
    std::string label{};
    std::string colorHex{};  // per the report's colouring
    std::string companyColorHex{};
    BillingType billingType = BillingType::hourly;
    Currency currency{"USD"};
    double seconds = 0;
    std::int64_t amountMinor = 0;
    std::optional<std::string> projectColorHex{};  // the project's own colour

    const Uuid& id() const { return projectId; }
    // The colour before any report-wide assignment.
    const std::string& plainColorHex() const {
        return projectColorHex ? *projectColorHex : companyColorHex;
    }

    // Company after company in the order given, projects in their totals'
    // order. With one company, projects without a colour of their own get
    // distinct colours; with several, they take their company's colour.
    static std::vector<ProjectSlice> build(const std::vector<CompanyTotal>& companies,
                                           ReportColoring coloring);

    friend bool operator==(const ProjectSlice&, const ProjectSlice&) = default;
};

}  // namespace quib
