#pragma once
// The one read through which the command line builds a report: the context's clock,
// calendar and billing settings, the range and companies the caller chose, and agent time
// as the caller says or, without a word from it, as the settings say.
#include <optional>
#include <set>

#include "cli/frame/CLIContext.hpp"
#include "database/Database.hpp"
#include "model/InstantRange.hpp"
#include "reports/Report.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// Call inside a read of `db`; throws what the read throws.
Report contextReport(const CLIContext& context, Database& db, const InstantRange& range,
                     const std::optional<std::set<Uuid>>& companyIds,
                     std::optional<bool> countsAgentTime);
// The same read for a list of entries: a report that holds only its entries, each priced
// as the whole report prices it.
Report contextEntries(const CLIContext& context, Database& db, const InstantRange& range,
                      const std::optional<std::set<Uuid>>& companyIds,
                      std::optional<bool> countsAgentTime);

}  // namespace quib::cli
