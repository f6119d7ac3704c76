/*
 * Builds test data in layers: projects take their company's id, entries copy ids and names from
 * both, and a report or context is put together from those. Ids are derived from names, so objects
 * that must differ need different names or tags. Reports and contexts share May 2024, the London
 * calendar and a now of 10 June.
 */
#pragma once
// Small companies, projects, entries, reports and contexts for the export layer's tests.
#include <optional>
#include <string>
#include <vector>

#include "export/ExportContext.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "reports/Report.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::exporttest {

// A static inside the function is built once, on the first call, and the reference stays valid for
// later callers.
inline const Calendar& london() {
    static const Calendar calendar("Europe/London", 2, 4);
    return calendar;
}

// Takes London wall clock time. The result is dereferenced without a check, so pass only dates and
// times that exist.
inline Instant at(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
    return *london().instant(y, m, d, h, min, s);
}

inline Company company(const std::string& name, bool agent = false) {
    Company c;
    c.id = DerivedID::make({"company", name});
    c.name = name;
    c.currencyCode = "EUR";
    c.colorHex = "#F97316";
    if (agent) c.agent = "claude";
    return c;
}

inline Project project(const Company& owner, const std::string& name,
                       BillingType type = BillingType::hourly) {
    Project p;
    // The owner's name is part of the id, so a "Site" under each of two companies gives two
    // projects.
    p.id = DerivedID::make({"project", owner.name, name});
    p.companyId = owner.id;
    p.name = name;
    p.billingType = type;
    p.rateMinor = 6000;
    return p;
}

inline ReportEntry entry(const Company& c, const Project& p, Instant start, double seconds,
                         const std::string& tag = "") {
    ReportEntry e;
    // The company is not part of this id. Two entries with the same project name and start need
    // different tags.
    e.id = DerivedID::make({"entry", p.name, tag, std::to_string(start.time_since_epoch().count())});
    e.companyId = c.id;
    e.projectId = p.id;
    e.companyName = c.name;
    e.projectName = p.name;
    e.billingType = p.billingType;
    e.currency = Currency("EUR");
    e.startedAt = start;
    // The cast drops fractions of a millisecond, so 59.9 seconds become 59900 ms, while e.seconds
    // keeps the value as given.
    e.endedAt = start + std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    e.seconds = seconds;
    return e;
}

// A report of May 2024 over the entries, its totals made the way the report makes them.
inline Report report(const std::vector<Company>& companies, const std::vector<Project>& projects,
                     std::vector<ReportEntry> entries, bool billing = true) {
    Report r;
    r.calendar = london();
    r.range = InstantRange{at(2024, 5, 1), at(2024, 6, 1)};
    r.now = at(2024, 6, 10);
    r.billingEnabled = billing;
    // The entries must be in place first, since the company totals read r.entries. The currency
    // totals and project slices then read r.companies.
    r.entries = std::move(entries);
    r.companies = Report::companyTotals(companies, projects, r.entries, billing);
    r.currencies = Report::currencyTotals(r.companies, billing);
    for (const ReportEntry& e : r.entries) r.totalSeconds += e.seconds;
    r.projects = ProjectSlice::build(r.companies, r.coloring);
    return r;
}

inline ExportArea area(const Company& c) { return ExportArea::of(c); }

// Names its last day, 31 May, while the report's range ends at the instant 1 June begins. Both
// cover the same month.
inline ReportPeriod may() {
    return ReportPeriod::custom(*DayKey::parse("2024-05-01"), *DayKey::parse("2024-05-31"));
}

inline ExportContext context(std::vector<ExportArea> areas, bool billing = true,
                             std::optional<Uuid> companyId = std::nullopt,
                             LevelNames names = LevelNames::freelancer()) {
    ExportContext c;
    c.period = may();
    c.companyId = companyId;
    // A company id implies one area here; a test that needs the two to disagree overwrites the
    // flag.
    c.holdsOneArea = companyId.has_value();
    c.billingEnabled = billing;
    c.levelNames = std::move(names);
    c.areas = std::move(areas);
    c.calendar = london();
    c.now = at(2024, 6, 10);
    return c;
}

inline LevelNames wordsOf(LevelNames::Preset preset) {
    LevelNames names;
    names.preset = preset;
    return names;
}

}  // namespace quib::exporttest
