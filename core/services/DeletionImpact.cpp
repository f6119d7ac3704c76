/*
 * Counts the to-dos, entries and tracked time that would go with a set of projects, by reading
 * alone. The project and company forms both end in the same set-based count, and the company form
 * first collects its project ids and then adds their number. The caller passes the current time,
 * so running entries are measured against one fixed moment.
 */
#include "services/DeletionImpact.hpp"

#include <vector>

#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/RecordHash.hpp"
#include "services/CompanyService.hpp"
#include "services/RecordQueries.hpp"

namespace quib {

namespace {

std::optional<Instant> storedInstant(const DatabaseValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    if (!text) return std::nullopt;
    return parseStoredInstant(*text);
}

}  // namespace

DeletionImpact DeletionImpact::ofProjects(Database& db, const std::set<Uuid>& ids, Instant now) {
    DeletionImpact impact;
    // Without ids nothing can be lost, so a company with no projects gets zeros without a query.
    if (ids.empty()) return impact;
    std::vector<ColumnValue> values;
    for (const Uuid& id : ids) values.push_back(columnValue(id));
    // One mark for each id, bound from the same list of values in both queries.
    const std::string within = "projectId IN (" + valueMarks(values.size()) + ")";
    impact.todoCount = std::get<std::int64_t>(
        db.query("SELECT COUNT(*) AS n FROM plan_item WHERE " + within, values).front()[0]);
    // Times are read as stored text: a row whose times do not read still
    // counts as an entry but adds no seconds, so a damaged row never keeps
    // the user from seeing what a delete takes.
    for (const Row& row :
         db.query("SELECT startedAt, endedAt FROM time_entry WHERE " + within, values)) {
        ++impact.entryCount;
        const std::optional<Instant> start = storedInstant(row.value("startedAt"));
        const DatabaseValue& endValue = row.value("endedAt");
        // A null end means the entry is still running and is counted up to now. An end that is
        // there but unreadable gives no time, and the row is skipped below.
        const std::optional<Instant> end = isNull(endValue) ? now : storedInstant(endValue);
        if (!start || !end) continue;
        // Both ends are cut to whole seconds before subtracting, so 10.9 to 12.1 counts as 2
        // seconds, not 1.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::floor<std::chrono::seconds>(*end) -
                                 std::chrono::floor<std::chrono::seconds>(*start))
                                 .count();
        // An entry that ends before it starts adds nothing, so it cannot lower the total of the
        // others.
        if (seconds > 0) impact.trackedSeconds += static_cast<double>(seconds);
    }
    return impact;
}

DeletionImpact DeletionImpact::ofProject(Database& db, const Uuid& id, Instant now) {
    return ofProjects(db, {id}, now);
}

DeletionImpact DeletionImpact::ofCompany(Database& db, const Uuid& id, Instant now) {
    const std::set<Uuid> ids = CompanyService::projectIds(db, id);
    DeletionImpact impact = ofProjects(db, ids, now);
    // Set here because the shared count leaves it at zero.
    impact.projectCount = static_cast<std::int64_t>(ids.size());
    return impact;
}

}  // namespace quib

std::size_t std::hash<quib::DeletionImpact>::operator()(
    const quib::DeletionImpact& i) const noexcept {
    return quib::RecordHasher()
        .add(i.projectCount)
        .add(i.todoCount)
        .add(i.entryCount)
        .add(i.trackedSeconds)
        .value();
}
