#pragma once
// The table `entry list` prints: a row per entry, newest first, and a total row.
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "cli/output/OutputRecords.hpp"
#include "cli/output/Table.hpp"

namespace quib::cli {

struct EntryListTable {
    bool ids = false;
    // The report's billing increment; 0 leaves the Billed column out.
    int billingIncrementMinutes = 0;

    Table make(const std::vector<EntryDTO>& records, const CLIContext& context) const;
};

}  // namespace quib::cli
