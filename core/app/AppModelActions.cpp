// The to-do and project actions, the quick add's directory and the company groups' folding.
// toggleCompleted and a new to-do's start take their instant from the model's wall clock;
// the other writes stamp the system clock's.
#include <chrono>
#include <stdexcept>

#include "app/AppModel.hpp"
#include "app/ModelFailure.hpp"
#include "database/RecordAccess.hpp"
#include "services/CompanyService.hpp"
#include "services/ProjectService.hpp"

namespace quib {

void AppModel::toggleCompleted(const PlanItem& todo) {
    beatError_.reset();
    const Uuid id = todo.id;
    const bool givenCompleted = todo.isCompleted();
    std::optional<PlanItem> stored;
    try {
        stored = db_->read([&] { return fetchRecord<PlanItem>(db_->writer(), columnValue(id)); });
    } catch (const std::exception& error) {
        setLastError(sentence(error));
        refresh();
        return;
    }
    // The stored state wins over a value read before another change.
    const bool completed = !(stored ? stored->isCompleted() : givenCompleted);
    const Instant at = wallClock_();
    const Calendar days = calendar();
    act([&] { planItems_.setCompleted(id, completed, at, days); });
}

void AppModel::addItem(std::string_view title, const Uuid& projectId) {
    beatError_.reset();
    const DayKey day = today_;
    const Instant at = systemInstant();
    act([&] { planItems_.add(title, projectId, day, at); });
}

std::optional<PlanItem> AppModel::addToDo(std::string_view title, const Uuid& projectId,
                                          bool start) {
    beatError_.reset();
    const DayKey day = today_;
    const Instant at = systemInstant();
    std::optional<PlanItem> added;
    try {
        added = planItems_.add(title, projectId, day, at);
    } catch (const std::exception& error) {
        setLastError(sentence(error));
        refresh();
        return std::nullopt;
    }
    std::optional<std::string> failure;
    try {
        AddToDoDefault::rememberLastUsed(projectId, store_);
    } catch (const std::exception& error) {
        // The to-do stands; only the remembered destination is lost.
        failure = error.what();
    }
    if (start) {
        try {
            timers_.start(added->projectId, added->id, true, wallClock_());
        } catch (const std::exception& error) {
            // The to-do stays added and the project remembered.
            failure = sentence(error);
        }
    }
    setLastError(failure);
    refresh();
    return added;
}

std::optional<Project> AppModel::addProject(std::string_view name, const Uuid& companyId) {
    beatError_.reset();
    const bool billing = defaults_->billingEnabled();
    const Instant at = systemInstant();
    std::optional<Project> added;
    act([&] {
        const std::string trimmed = CompanyService::requiredName(name);
        added =
            ProjectService(db_).add(companyId, trimmed, ProjectService::newProjectBilling(billing),
                                    0, 0, 0, std::nullopt, std::nullopt, at);
    });
    return added;
}

void AppModel::remove(const PlanItem& todo) {
    beatError_.reset();
    const Uuid id = todo.id;
    act([&] { planItems_.remove(id, systemInstant()); });
}

void AppModel::rename(const PlanItem& todo, std::string_view title) {
    beatError_.reset();
    const Uuid id = todo.id;
    act([&] { planItems_.rename(id, title, systemInstant()); });
}

void AppModel::move(const PlanItem& todo, const Uuid& projectId) {
    beatError_.reset();
    const Uuid id = todo.id;
    act([&] { planItems_.move(id, projectId, systemInstant()); });
}

AddToDoDirectory AppModel::addToDoDirectory() const {
    std::vector<Project> all;
    for (const Company& each : companies_) {
        for (const Project& p : projects_) {
            if (p.companyId == each.id) all.push_back(p);
        }
    }
    std::map<Uuid, int> counts;
    for (const PlanItem& todo : items_) ++counts[todo.projectId];
    const TimeEntry* running = newestRunningEntry();
    const std::optional<Uuid> runningProject =
        running ? std::optional<Uuid>(running->projectId) : std::nullopt;
    // Chosen before the archived ones are dropped: it may name a project the list lacks.
    std::optional<AddToDoDefault> destination =
        AddToDoDefault::resolve(runningProject, lastAddedProjectId(), all);
    return AddToDoDirectory(companies_, std::move(all), std::move(counts), std::move(destination),
                            defaults_->levelNames());
}

std::optional<Uuid> AppModel::lastAddedProjectId() const {
    return AddToDoDefault::lastUsed(store_);
}

bool AppModel::isExpanded(const Company& of) const {
    if (const auto chosen = collapseOverrides_.find(of.id); chosen != collapseOverrides_.end()) {
        return chosen->second;
    }
    if (runningEntry(of)) return true;
    return todaySeconds(of, Clock::app) > 0;
}

void AppModel::toggleCollapsed(const Company& of) {
    std::map<Uuid, bool> next = collapseOverrides_;
    next.insert_or_assign(of.id, !isExpanded(of));
    changes_.set(collapseOverrides_, std::move(next), Property::collapseOverrides);
    PlistValue::Dictionary stored;
    for (const auto& [id, expanded] : collapseOverrides_) {
        stored.insert_or_assign(id.text(), PlistValue::boolean(expanded));
    }
    const std::string day = today_.string();
    try {
        // Both keys in one update: no reader sees one day's overrides under another day.
        store_.update([&](PlistValue::Dictionary& defaults) {
            defaults.insert_or_assign(std::string(collapseOverridesKey),
                                      PlistValue::dictionary(std::move(stored)));
            defaults.insert_or_assign(std::string(collapseOverridesDayKey),
                                      PlistValue::string(day));
        });
    } catch (const std::exception& error) {
        // The choice holds in memory for the day; the store's sentence says why it is lost.
        setLastError(std::string(error.what()));
    }
}

void AppModel::expand(const Company& of) {
    if (!isExpanded(of)) toggleCollapsed(of);
}

}  // namespace quib
