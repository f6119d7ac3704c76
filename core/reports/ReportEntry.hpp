#pragma once
// One time entry as every report, export and list shows it: its own fields,
// its project's and company's names and colours, and the seconds, billed
// seconds and money the report computed for it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/AgentAmounts.hpp"
#include "model/BillingType.hpp"
#include "model/Currency.hpp"
#include "model/InstantRange.hpp"
#include "reports/ExistingAgentCopy.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportEntry {
    Uuid id{};
    Uuid companyId{};
    Uuid projectId{};
    std::string companyName{};
    std::string companyColorHex{};  // as stored on the company
    std::string projectName{};
    BillingType billingType = BillingType::hourly;
    // The company's code, upper-cased. The default is copied, not made: making a
    // currency upper-cases its code, once per entry of a year's report.
    Currency currency = Currency::usd();
    std::optional<std::string> planItemTitle{};
    std::optional<std::string> note{};
    Instant startedAt{};             // not cut to the report's range
    std::optional<Instant> endedAt{};  // absent while it runs
    double seconds = 0;                // inside the range, never negative
    // Only with billing on and a project billed by time.
    std::optional<double> billedSeconds{};
    std::int64_t amountMinor = 0;
    bool isArchived = false;  // the project or its company
    std::optional<std::string> projectColorHex{};
    std::optional<Uuid> planItemId{};
    bool isAgentTime = false;  // under a coding agent's own company
    std::optional<std::string> agent{};
    std::optional<std::string> agentName{};
    std::optional<std::string> agentSession{};
    std::optional<Uuid> copiedFromId{};
    std::optional<AgentAmounts> amounts{};
    std::vector<InstantRange> unattendedSpans{};
    std::vector<InstantRange> waitingSpans{};
    std::vector<ExistingAgentCopy> copiedTo{};
    bool isUncopied = false;
    std::optional<std::string> startZone{};
    std::vector<Uuid> questionIds{};

    // The project's own colour when it has one, else the company's.
    const std::string& colorHex() const { return projectColorHex ? *projectColorHex : companyColorHex; }
    bool isRunning() const { return !endedAt.has_value(); }
    bool isCopy() const { return copiedFromId.has_value(); }
    // The whole span, not cut to the report, both ends cut down to the whole
    // second; never negative.
    double spanSeconds(Instant now) const;
    // The report counts only part of the entry.
    bool isPartial(Instant now) const { return spanSeconds(now) > seconds; }
    // The name of the agent a copy was taken from; none for own time. With
    // names replaced only the catalogue's name is given, else "an agent".
    std::optional<std::string> copySourceName(bool replaced) const;

    friend bool operator==(const ReportEntry&, const ReportEntry&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::ReportEntry> {
    std::size_t operator()(const quib::ReportEntry& entry) const noexcept;
};
