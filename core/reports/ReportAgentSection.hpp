#pragma once
// The two views a one-day report's entry list is built from: the own entries of the table and
// one section per agent company holding that company's agent time. Longer reports list every
// entry in the table and have no sections.
#include <string>
#include <string_view>
#include <vector>

#include "reports/ReportEntry.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct Report;

struct ReportAgentSection {
    Uuid companyId{};
    std::string name{};
    std::vector<ReportEntry> entries{};  // in the order of the report's agent entries

    const Uuid& id() const { return companyId; }
    double seconds() const;
    // "1 time entry", "0 time entries", "1,250 time entries" (grouped as the locale groups).
    std::string countText(std::string_view locale = "en_US") const;
    // "59m", "1h 00m".
    std::string totalText() const;

    friend bool operator==(const ReportAgentSection&, const ReportAgentSection&) = default;
};

// The report's members, as free functions over it.
std::vector<ReportEntry> tableEntries(const Report& report);
std::vector<ReportAgentSection> agentSections(const Report& report);

}  // namespace quib
