#pragma once
// The running timers an archive or a delete ends, gathered before the change so that the
// reply can name them as they were.
#include <string>
#include <vector>

#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/OutputRecords.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

class CLIContext;

struct StoppedTimers {
    DaySnapshot snap;
    std::vector<Uuid> ids;  // running entries on the given projects, of every machine

    static StoppedTimers gather(const CLIContext& context, const std::vector<Uuid>& projectIds);
    // After the change: the stopped entries still stored, in gathered order.
    std::vector<EntryDTO> entries(AppDatabase& db) const;
    // "; stopped 2 timers:\n  Acme · Website (1:02:03)\n  ..."; empty for none.
    static std::string sentence(const std::vector<EntryDTO>& entries);
};

}  // namespace quib::cli
