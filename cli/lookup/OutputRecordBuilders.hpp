#pragma once
// The entry and to-do records of the JSON replies, built over the day snapshot, and the
// one-line label of an entry.
#include <optional>
#include <string>

#include "cli/lookup/DaySnapshot.hpp"
#include "cli/output/OutputRecords.hpp"
#include "model/PlanItem.hpp"
#include "model/TimeEntry.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

// A project or company missing from the snapshot shows "?" and a fresh random company
// id. The members about billed time, overlaps, other machines and questions are left for
// the caller. Never fails.
EntryDTO entryDTO(const TimeEntry& entry, const DaySnapshot& snapshot);
// An entry as a report computed it. With billing off nothing about billing is
// written; `partial` only when a now is given. Never fails.
EntryDTO entryDTO(const ReportEntry& entry, bool billingOn, std::optional<Instant> now);
TodoDTO todoDTO(const PlanItem& item, const DaySnapshot& snapshot);

// The company, project and to-do names that are present, joined by " · ".
std::string label(const EntryDTO& entry);

}  // namespace quib::cli
