#pragma once
// The table `entry list` prints: a row per entry, newest first, and a total row.
#include <string>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/Table.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

struct EntryListTable {
    bool ids = false;
    // The report's billing increment; 0 leaves the Billed column out.
    int billingIncrementMinutes = 0;

    Table make(const std::vector<EntryDTO>& records, const CLIContext& context) const;
    // The same table of the report's entries, each record made only for its row.
    Table make(const std::vector<ReportEntry>& entries, bool billingOn, Instant now,
               const CLIContext& context) const;
    // The table of the report's entries as renderTable draws it where there is no terminal
    // to fit, written straight from the entries: no table of cells is kept.
    std::string text(const std::vector<ReportEntry>& entries, bool billingOn, Instant now,
                     const CLIContext& context, bool boxed) const;
};

}  // namespace quib::cli
