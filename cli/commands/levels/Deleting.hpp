#pragma once
#include <string>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/OutputRecords.hpp"
#include "services/DeletionImpact.hpp"
#include "settings/LevelNames.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

CommandSpec companyDeleteSpec();
CommandOutput companyDeleteBody(CLIContext& context, const ParsedCommand& command);

CommandSpec projectDeleteSpec();
CommandOutput projectDeleteBody(CLIContext& context, const ParsedCommand& command);

// "2 projects, 5 to-dos and 12 entries, 3h 20m tracked": what a delete takes, in the user's
// level words; the projects are counted only for a company.
std::string deletionSummary(const DeletionImpact& impact, const LevelNames& names,
                            bool withProjects);

// The user's running timers (of every machine) that deleting these projects ends: those on
// the projects and those tied to one of their to-dos, by start, each as a copy ended now.
// Throws the database's errors.
std::vector<EntryDTO> timersEndedByDeleting(const CLIContext& context,
                                            const std::vector<Uuid>& projectIds);
// The same over a snapshot the caller read, for projects and for to-dos: the timers on the
// projects, or tied to one of their to-dos or to one of `todoIds`.
std::vector<EntryDTO> timersEndedByDeleting(const CLIContext& context, const DaySnapshot& snapshot,
                                            const std::vector<Uuid>& projectIds,
                                            const std::vector<Uuid>& todoIds);

// ", ending 1 running timer (Acme · Website, 00:45:10)"; empty for no timers.
std::string endedTimersPhrase(const std::vector<EntryDTO>& timers, const std::string& verb);

}  // namespace quib::cli
