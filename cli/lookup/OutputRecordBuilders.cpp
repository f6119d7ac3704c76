/*
 * Fills entry and to-do records from two kinds of source. A stored TimeEntry or PlanItem holds
 * ids, so its project and company are looked up in the DaySnapshot; a ReportEntry already carries
 * its names, length and amount. Flags such as archived are set when true and otherwise left as a
 * new record has them. label works on a finished EntryDTO and so takes either kind.
 */
#include "cli/lookup/OutputRecordBuilders.hpp"

#include "model/BillingType.hpp"
#include "model/CaseMapping.hpp"

namespace quib::cli {

namespace {

// The types for which a single entry gets an earned amount. For the others the record names the
// billing type and leaves earned unset.
bool recordEarnsPerEntry(BillingType type) {
    return type == BillingType::hourly || type == BillingType::cappedHourly ||
           type == BillingType::prepaidHours;
}

}  // namespace

EntryDTO entryDTO(const TimeEntry& entry, const DaySnapshot& snapshot) {
    const Project* project = snapshot.project(entry.projectId);
    // The company is reached through the project, so a missing project leaves both null and both
    // names "?".
    const Company* company = project ? snapshot.company(project->companyId) : nullptr;

    EntryDTO dto;
    dto.id = entry.id;
    dto.company = company ? company->name : "?";
    // Drawn anew on each call: two records of the same entry without a company differ here, so
    // this id can't be used to group them.
    dto.companyId = company ? company->id : Uuid::random();
    dto.project = project ? project->name : "?";
    dto.projectId = entry.projectId;
    if (const PlanItem* item = snapshot.item(entry.planItemId)) dto.todo = item->title;
    dto.todoId = entry.planItemId;
    dto.note = entry.note;
    dto.startedAt = entry.startedAt;
    dto.endedAt = entry.endedAt;
    dto.running = entry.isRunning();
    // Measured against the snapshot's now, not the clock, so records built from one snapshot agree
    // on the moment.
    dto.setLength(entry.duration(snapshot.now));
    if (snapshot.isArchived(entry.projectId)) dto.archived = true;
    // The entry's own agent wins over the company's.
    dto.agent = entry.agent ? entry.agent : (company ? company->agent : std::nullopt);
    dto.copiedFromId = entry.copiedFromId;
    dto.setStartZone(entry.startZone);
    if (snapshot.billingEnabled) {
        dto.billingType = project ? std::string(rawName(project->billingType)) : "?";
        // The currency comes from the company, so an entry without one shows its billing type but
        // no amount.
        if (company && project && recordEarnsPerEntry(project->billingType)) {
            dto.earned = MoneyDTO::make(snapshot.earnedMinor(entry),
                                        casemapping::upper(company->currencyCode));
        }
    }
    return dto;
}

EntryDTO entryDTO(const ReportEntry& entry, bool billingOn, std::optional<Instant> now) {
    EntryDTO dto;
    dto.id = entry.id;
    dto.company = entry.companyName;
    dto.companyId = entry.companyId;
    dto.project = entry.projectName;
    dto.projectId = entry.projectId;
    dto.todo = entry.planItemTitle;
    dto.todoId = entry.planItemId;
    dto.note = entry.note;
    dto.startedAt = entry.startedAt;
    dto.endedAt = entry.endedAt;
    dto.running = entry.isRunning();
    dto.setLength(entry.seconds);
    if (entry.isArchived) dto.archived = true;
    if (now && entry.isPartial(*now)) dto.partial = true;
    dto.agent = entry.agent;
    dto.copiedFromId = entry.copiedFromId;
    dto.setStartZone(entry.startZone);
    if (!entry.questionIds.empty()) dto.questions = entry.questionIds;
    if (billingOn) {
        dto.billingType = std::string(rawName(entry.billingType));
        // Billed length doesn't depend on recordEarnsPerEntry: it is written for whichever type
        // the report gave one.
        if (entry.billedSeconds) dto.setBilledLength(*entry.billedSeconds);
        if (recordEarnsPerEntry(entry.billingType))
            dto.earned = MoneyDTO::make(entry.amountMinor, entry.currency.code());
    }
    return dto;
}

TodoDTO todoDTO(const PlanItem& item, const DaySnapshot& snapshot) {
    const Project* project = snapshot.project(item.projectId);
    const Company* company = project ? snapshot.company(project->companyId) : nullptr;

    TodoDTO dto;
    dto.id = item.id;
    dto.title = item.title;
    dto.company = company ? company->name : "?";
    dto.companyId = company ? company->id : Uuid::random();
    dto.project = project ? project->name : "?";
    dto.projectId = item.projectId;
    dto.plannedDay = item.plannedDay;
    dto.done = item.isCompleted();
    dto.completedAt = item.completedAt;
    dto.running = snapshot.runningEntry(item.id).has_value();
    dto.setLengthToday(snapshot.todaySeconds(item.id));
    if (snapshot.isArchived(item.projectId)) dto.archived = true;
    return dto;
}

// Company "Acme" and project "Website" without a to-do give "Acme · Website"; a missing project
// reads "? · ?", since the placeholders are joined like names.
std::string label(const EntryDTO& entry) {
    std::string text = entry.company;
    text += " \u00B7 " + entry.project;
    if (entry.todo) text += " \u00B7 " + *entry.todo;
    return text;
}

}  // namespace quib::cli
