/*
 * Builds reports by hand in two steps: companyWithProjects makes the totals without time, and
 * reportOf adds the entries' seconds to them and derives the slices and buckets. Entries made by
 * entryOf take their ids and names from a company total, which is how reportOf later matches them
 * to a project. Money is not computed here; amounts stay as the caller set them.
 */
#pragma once
// Reports made by hand for the views' tests: entries, totals, slices and
// buckets filled in as the computation would fill them.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ReportValues.hpp"
#include "reports/ProjectSlice.hpp"
#include "reports/Report.hpp"
#include "reports/ReportBucket.hpp"

namespace quib::testing {

struct ReportProjectSpec {
    std::string name;
    // Left empty, or given as blank text, the colour is stored on the project unchanged, so tests
    // can exercise the fallback to the company's colour.
    std::optional<std::string> colour{};
    BillingType billing = BillingType::hourly;
};

// A company total with its projects (no time yet).
inline CompanyTotal companyWithProjects(const std::string& name, const std::string& colour,
                                        const std::vector<ReportProjectSpec>& projects,
                                        const std::string& currency = "USD") {
    CompanyTotal total;
    total.company.id = Uuid::random();
    total.company.name = name;
    total.company.colorHex = colour;
    total.company.currencyCode = currency;
    for (const auto& spec : projects) {
        ProjectTotal project;
        project.project.id = Uuid::random();
        project.project.companyId = total.company.id;
        project.project.name = spec.name;
        project.project.colorHex = spec.colour;
        project.project.billingType = spec.billing;
        total.projects.push_back(std::move(project));
    }
    return total;
}

// An entry of a company total's project, counted whole.
inline ReportEntry entryOf(const CompanyTotal& company, std::size_t project, Instant start,
                           std::optional<Instant> end, Instant now) {
    // An index past the company's projects throws std::out_of_range here.
    ReportEntry entry = reportEntry(company.projects.at(project).project.id, start, end, now);
    // reportEntry puts the project's id in the company field too, so it has to be overwritten with
    // the real one.
    entry.companyId = company.company.id;
    entry.companyName = company.company.name;
    entry.projectName = company.projects.at(project).project.name;
    return entry;
}

// Fills the totals' seconds from the entries, then the slices and buckets as
// the computation does.
inline Report reportOf(std::vector<CompanyTotal> companies, std::vector<ReportEntry> entries,
                       const InstantRange& range, Instant now,
                       const Calendar& calendar = Calendar::utc()) {
    Report report;
    report.range = range;
    report.now = now;
    report.calendar = calendar;
    for (auto& company : companies) {
        for (auto& project : company.projects) {
            for (const auto& entry : entries) {
                // Seconds are added to what the total already holds. An entry that matches no
                // project adds to no total but still stays in the report's entries.
                if (entry.projectId == project.project.id) project.seconds += entry.seconds;
            }
            company.seconds += project.seconds;
        }
        report.totalSeconds += company.seconds;
    }
    // Both vectors are moved only after the loops have read them, and before the slices and
    // buckets are built from the report's own copies.
    report.companies = std::move(companies);
    report.entries = std::move(entries);
    report.projects = ProjectSlice::build(report.companies, ReportColoring::automatic);
    std::unordered_map<Uuid, std::int64_t> order;
    std::unordered_map<Uuid, Uuid> companyOf;
    for (std::size_t i = 0; i < report.projects.size(); ++i) {
        // A project's place among the slices is its order in the buckets, so the slices must be
        // built first.
        order[report.projects[i].projectId] = static_cast<std::int64_t>(i);
        companyOf[report.projects[i].projectId] = report.projects[i].companyId;
    }
    report.buckets = ReportBucket::build(report.entries, range, now, order, companyOf, calendar);
    return report;
}

}  // namespace quib::testing
