#pragma once
// Everything the app shows of one day and of this Mac's standing in the shared log, read in
// one read of the database. The user's own companies, projects, to-dos and entries are kept
// apart from the coding agents': an agent's company and its projects go into the agent
// fields, its to-dos nowhere, its entries into `agentEntries` only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/ConflictMarks.hpp"
#include "actionlog/Machine.hpp"
#include "actionlog/PathState.hpp"
#include "actionlog/Rejoin.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/TimeEntry.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Database;

namespace Rejoin {
class StatusCache;
}

struct AppSnapshot {
    std::vector<Company> companies;       // active, no agent; by sort order, then name
    std::vector<Project> projects;        // active, not under an active agent company
    std::vector<PlanItem> items;          // open ones and the day's, outside agent projects
    std::vector<TimeEntry> todayEntries;  // overlapping the day, outside agent projects
    // Before the day's start, for the day's projects whose figures look at their past
    // (priced by the hour: prior seconds; fixed fee: the first start). Any other project
    // has no key and reads as ProjectHistory::none(), which changes none of its figures.
    std::map<Uuid, ProjectHistory> histories;
    std::vector<Company> agentCompanies;  // active, with an agent
    std::vector<Project> agentProjects;   // active, under those
    std::vector<TimeEntry> agentEntries;  // overlapping the day under any agent project
    MachineNameMap machineNames;
    ConflictMarks conflictMarks;
    std::optional<Rejoin::Reason> rejoinReason;
    std::int64_t ownSeq = 0;  // the highest sequence number under this Mac's log key
    PathState pathState;
    bool syncJoined = false;

    // Inside the caller's one read. `key` is this Mac's machine key (the log records a
    // database without one as "memory"). Throws the first database error; nothing comes
    // back in part.
    static AppSnapshot read(Database& db, const DayKey& day, const Calendar& calendar,
                            const std::optional<std::string>& key, Rejoin::StatusCache* cache);

    // The projects `read` takes histories for: those of `projects` with an entry among
    // `entries` whose billing looks at the past, in first-entry order, each once; they point
    // into `projects`.
    static std::vector<const Project*> pricedProjects(const std::vector<Project>& projects,
                                                      const std::vector<TimeEntry>& entries);

    friend bool operator==(const AppSnapshot&, const AppSnapshot&) = default;
};

}  // namespace quib
