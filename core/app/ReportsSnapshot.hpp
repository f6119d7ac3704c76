#pragma once
// What the reports window reads a report for, and the report it read with the lists and
// chart drawn from it.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "reports/AgentBand.hpp"
#include "reports/Report.hpp"
#include "reports/ReportChart.hpp"
#include "reports/ReportDayGroup.hpp"
#include "reports/ReportInputs.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

// Where the database stood when a snapshot was read: a commit of another connection moves
// its data version, and every row this connection writes its count of changes. Two equal
// marks on one connection mean nothing was written in between.
struct SnapshotMark {
    std::int64_t dataVersion = 0;
    std::int64_t changes = 0;

    // Read inside the read it marks.
    static SnapshotMark of(Database& db);
    friend bool operator==(const SnapshotMark&, const SnapshotMark&) = default;
};

// What a read after the window's own write may keep of the snapshot it held before: where
// the write left the database, and the projects it may have touched. A read that finds the
// database there keeps the held pricing figures of every other project.
struct ReportsSnapshotHeld {
    std::shared_ptr<const ReportInputs> inputs;
    SnapshotMark after;
    std::set<Uuid> changed;
};

struct ReportsSnapshotRequest {
    InstantRange range{};
    Calendar calendar{};
    std::optional<std::set<Uuid>> companyIds{};  // none: every company
    int billingIncrementMinutes = 0;
    bool billingEnabled = true;
    bool countsAgentTime = false;
    // A filter of one company that is gone reads every company.
    bool goneFilterReadsAsAll = true;
    // Only the entries, priced as the whole report prices them: what a list of rows prints,
    // without the totals, progress, chart buckets or the state of agent copies.
    bool entriesOnly = false;

    friend bool operator==(const ReportsSnapshotRequest&, const ReportsSnapshotRequest&) = default;
};

struct ReportsSnapshot {
    ReportInputs inputs{};
    Report report{};
    std::vector<ReportDayGroup> dayGroups{};
    std::optional<ReportChart> chart{};   // none for a report cut in hours
    std::vector<AgentBand> agentBands{};  // only for a report cut in hours
    std::optional<SnapshotMark> mark{};   // none for a snapshot not read from the database
};

}  // namespace quib
