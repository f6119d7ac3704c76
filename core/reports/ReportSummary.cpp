/*
 * Builds a report's summary rows and totals by reading the report without changing it. A
 * one-company report gives a row per project, coloured from the report's slices where it has one;
 * any other gives a row per company. Both kinds measure their share against the same total time.
 */
#include "reports/ReportSummary.hpp"

#include <algorithm>
#include <unordered_map>

#include "model/DurationFormat.hpp"
#include "reports/Report.hpp"

namespace quib {

std::vector<ReportSummaryItem> ReportSummary::items(const Report& report, std::string_view locale) {
    const double total = report.totalSeconds;
    // A report without time gives shares of 0 instead of dividing by zero; 900 of 3600 seconds
    // gives 0.25.
    auto share = [&](double seconds) { return total > 0 ? seconds / total : 0.0; };
    std::vector<ReportSummaryItem> rows;

    if (report.isOneCompany()) {
        // The pointers lead into report.projects, which outlives this map. If a project id appears
        // twice, try_emplace keeps the first slice.
        std::unordered_map<Uuid, const ProjectSlice*> sliceOf;
        for (const ProjectSlice& slice : report.projects) {
            sliceOf.try_emplace(slice.projectId, &slice);
        }
        for (const CompanyTotal& companyTotal : report.companies) {
            const Company& company = companyTotal.company;
            for (const ProjectTotal& projectTotal : companyTotal.projects) {
                const Project& project = projectTotal.project;
                ReportSummaryItem row;
                row.id = project.id;
                // The slice's colour wins, so the row matches it; a project without a slice takes
                // its own colour, then the company's.
                if (const auto slice = sliceOf.find(project.id); slice != sliceOf.end()) {
                    row.colorHex = slice->second->colorHex;
                } else {
                    row.colorHex = project.ownColorHex().value_or(company.colorHex);
                }
                row.companyName = company.name;
                row.projectName = project.name;
                row.seconds = projectTotal.seconds;
                row.share = share(projectTotal.seconds);
                // Both tests count: a non-billable project shows no money even when its amount is
                // not 0.
                if (project.billingType != BillingType::nonBillable &&
                    projectTotal.amountMinor != 0) {
                    row.amountText =
                        company.currency().formatMinor(projectTotal.amountMinor, locale);
                }
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }

    for (const CompanyTotal& companyTotal : report.companies) {
        const Company& company = companyTotal.company;
        ReportSummaryItem row;
        row.id = company.id;
        row.colorHex = company.colorHex;
        row.companyName = company.name;
        row.seconds = companyTotal.seconds;
        row.share = share(companyTotal.seconds);
        // One billable project is enough to show the company's whole amount; a company without
        // projects shows none.
        const bool bills = std::any_of(companyTotal.projects.begin(), companyTotal.projects.end(),
                                       [](const ProjectTotal& p) {
                                           return p.project.billingType != BillingType::nonBillable;
                                       });
        if (bills && companyTotal.amountMinor != 0) {
            row.amountText = company.currency().formatMinor(companyTotal.amountMinor, locale);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string ReportSummary::trackedText(const Report& report) {
    return DurationFormat::shortText(report.totalSeconds);
}

std::vector<CurrencyTotal> ReportSummary::billableTotals(const Report& report) {
    std::vector<CurrencyTotal> totals;
    for (const CurrencyTotal& total : report.currencies) {
        // Negative totals stay in; only 0 is dropped.
        if (total.amountMinor != 0) totals.push_back(total);
    }
    return totals;
}

}  // namespace quib
