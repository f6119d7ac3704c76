#include "cli/lookup/DaySnapshot.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "database/RecordAccess.hpp"
#include "model/BillingType.hpp"
#include "model/DayKey.hpp"
#include "model/Earnings.hpp"
#include "model/ListOrder.hpp"
#include "model/MoneyMath.hpp"
#include "model/PriorTimeLedger.hpp"
#include "reports/BilledTime.hpp"
#include "services/RecordQueries.hpp"
#include "timers/TodayTotals.hpp"

namespace quib::cli {

namespace {

bool earnsPerEntry(BillingType type) {
    return type == BillingType::hourly || type == BillingType::cappedHourly ||
           type == BillingType::prepaidHours;
}

bool readsHistory(BillingType type) {
    return earnsPerEntry(type) || type == BillingType::fixedFee;
}

// An id in each form a row may hold it: its blob and, from older versions, its text.
std::vector<ColumnValue> keyForms(const std::vector<Uuid>& ids) {
    std::vector<ColumnValue> forms;
    forms.reserve(ids.size() * 3);
    for (const Uuid& id : ids) {
        forms.push_back(columnValue(id));
        for (ColumnValue& text : recordaccess::textForms(forms.back())) {
            forms.push_back(std::move(text));
        }
    }
    return forms;
}

// The companies among `owners` with an active project that is billed: those whose held
// projects show one, and the others each asked with one seek of the company index.
std::unordered_set<Uuid> billableCompanies(Database& db, const std::vector<Company>& owners,
                                           const std::vector<Project>& held) {
    std::unordered_set<Uuid> billable;
    for (const Project& project : held) {
        if (!project.isArchived && project.billingType != BillingType::nonBillable) {
            billable.insert(project.companyId);
        }
    }
    std::vector<const Company*> unsettled;
    for (const Company& company : owners) {
        if (!billable.count(company.id)) unsettled.push_back(&company);
    }
    if (unsettled.empty()) return billable;
    Statement statement = db.prepare(
        "SELECT 1 FROM project WHERE companyId IN (?, ?, ?) AND isArchived = 0 AND "
        "billingType <> ? LIMIT 1");
    const std::string nonBillable(rawName(BillingType::nonBillable));
    for (const Company* company : unsettled) {
        const std::vector<ColumnValue> forms = keyForms({company->id});
        statement.reset();
        for (std::size_t i = 0; i < 3; ++i) {
            statement.bind(static_cast<int>(i + 1), forms.at(std::min(i, forms.size() - 1)));
        }
        statement.bind(4, nonBillable);
        if (statement.step()) billable.insert(company->id);
    }
    return billable;
}

}  // namespace

bool DaySnapshot::runsHere(const TimeEntry& entry, const std::optional<std::string>& here) {
    if (!entry.deviceKey) return true;
    return here && *here == *entry.deviceKey;
}

DaySnapshot DaySnapshot::make(const std::shared_ptr<AppDatabase>& db, Instant now,
                              const Calendar& calendar, bool billingEnabled, LevelNames names,
                              const Reach& reach) {
    const DayKey day(now, calendar);
    DaySnapshot snapshot;
    snapshot.range = day.range(calendar);
    snapshot.now = now;
    snapshot.calendar = calendar;
    snapshot.billingEnabled = billingEnabled;
    snapshot.names = std::move(names);
    snapshot.db = db;
    snapshot.everyProject_ = reach.everyProject;
    snapshot.runningHistories_ = reach.runningHistories;
    snapshot.readsHistories_ = reach.histories;
    snapshot.billedIncrement_ = reach.billedIncrement;
    snapshot.entriesTodosOnly_ = reach.entriesTodosOnly;
    snapshot.alsoTodos_ = reach.todos;

    Database& connection = db->writer();
    db->read([&] {
        snapshot.allCompanies = RecordQueries::activeCompanies(connection, true);
        for (const Company& company : snapshot.allCompanies) {
            if (company.isAgent()) snapshot.agentCompanyIds_.insert(company.id);
            if (company.isArchived) continue;
            (company.isAgent() ? snapshot.agentCompanies : snapshot.companies).push_back(company);
        }
        if (reach.everyProject) {
            snapshot.allProjects = RecordQueries::activeProjects(connection, true);
        } else {
            // The agents' companies are few and a status lists their projects' repositories.
            std::vector<Uuid> owners(snapshot.agentCompanyIds_.begin(),
                                     snapshot.agentCompanyIds_.end());
            if (reach.companies) {
                for (const Uuid& id : reach.companies(snapshot.allCompanies)) owners.push_back(id);
            }
            if (!reach.companiesOfProjects.empty()) {
                for (const Project& project : fetchRecordsIn<Project>(
                         connection, "id", keyForms(reach.companiesOfProjects))) {
                    owners.push_back(project.companyId);
                }
            }
            std::vector<Project> read =
                fetchRecordsIn<Project>(connection, "companyId", keyForms(owners));
            if (reach.companyMoney) {
                // The live ones, and the archived ones for the days that began before their
                // archiving.
                for (Project& project : fetchRecords<Project>(
                         connection, "billingType = ?",
                         {ColumnValue(std::string(rawName(BillingType::monthlyRetainer)))})) {
                    if (!project.isArchived ||
                        TodayTotals::counts(project, snapshot.company(project.companyId), false,
                                            snapshot.range)) {
                        read.push_back(std::move(project));
                    }
                }
            }
            snapshot.takeProjects(std::move(read));
        }
        snapshot.readDay(connection);
        if (!reach.everyProject && reach.companyMoney) {
            snapshot.billable_ =
                billableCompanies(connection, snapshot.companies, snapshot.allProjects);
        }
    });
    return snapshot;
}

void DaySnapshot::rereadDay() {
    Database& connection = db->writer();
    db->read([&] { readDay(connection); });
}

void DaySnapshot::rereadDay(const Uuid& written) {
    if (std::find(alsoTodos_.begin(), alsoTodos_.end(), written) == alsoTodos_.end()) {
        alsoTodos_.push_back(written);
    }
    rereadDay();
}

void DaySnapshot::takeProjects(std::vector<Project> read) {
    // The read projects not held yet, each once, in the order read: ids are looked up in
    // sorted lists, which for the hundred or so projects of a day cost less than hashing.
    std::vector<Uuid> held;
    held.reserve(allProjects.size());
    for (const Project& project : allProjects) held.push_back(project.id);
    std::sort(held.begin(), held.end());
    std::vector<std::size_t> byId(read.size());
    for (std::size_t i = 0; i < byId.size(); ++i) byId[i] = i;
    std::stable_sort(byId.begin(), byId.end(),
                     [&](std::size_t a, std::size_t b) { return read[a].id < read[b].id; });
    std::vector<bool> taken(read.size(), false);
    for (std::size_t k = 0; k < byId.size(); ++k) {
        const Uuid& id = read[byId[k]].id;
        if (k > 0 && read[byId[k - 1]].id == id) continue;
        taken[byId[k]] = !std::binary_search(held.begin(), held.end(), id);
    }
    std::vector<Project> merged = std::move(allProjects);
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (taken[i]) merged.push_back(std::move(read[i]));
    }
    // The order the whole list is read in.
    allProjects = sortedInListOrder(std::move(merged));
    indexed_ = false;
}

void DaySnapshot::readDay(Database& connection) {
    const DayKey day(now, calendar);
    // A timer started on a clock that was ahead starts on a later day, yet it runs now and is
    // to be seen and stopped today; by its start it comes after the day's entries.
    std::vector<TimeEntry> entries =
        RecordQueries::overlapping(connection, range, RecordQueries::Running::fromLater);
    std::vector<PlanItem> visible;
    std::vector<Uuid> todoIds;
    if (entriesTodosOnly_) {
        for (const TimeEntry& entry : entries) {
            if (entry.planItemId) todoIds.push_back(*entry.planItemId);
        }
        todoIds.insert(todoIds.end(), alsoTodos_.begin(), alsoTodos_.end());
        std::sort(todoIds.begin(), todoIds.end());
        todoIds.erase(std::unique(todoIds.begin(), todoIds.end()), todoIds.end());
    }
    // A day on more to-dos than one statement takes reads them all, as a title lookup does.
    constexpr std::size_t fewTodos = 300;
    if (entriesTodosOnly_ && todoIds.size() <= fewTodos) {
        visible = RecordQueries::visibleAmong(connection, day, keyForms(todoIds));
    } else {
        visible = RecordQueries::visible(connection, day);
    }

    if (!everyProject_) {
        std::unordered_set<Uuid> held;
        for (const Project& project : allProjects) held.insert(project.id);
        std::vector<Uuid> missing;
        const auto need = [&](const Uuid& id) {
            if (held.insert(id).second) missing.push_back(id);
        };
        for (const TimeEntry& entry : entries) need(entry.projectId);
        for (const PlanItem& item : visible) need(item.projectId);
        if (!missing.empty()) {
            takeProjects(fetchRecordsIn<Project>(connection, "id", keyForms(missing)));
        }
    }

    std::unordered_set<Uuid> agentProjectIds;
    std::unordered_map<Uuid, const Project*> billing;
    std::unordered_map<Uuid, std::vector<const Project*>> byOwner;
    for (const Project& project : allProjects) {
        if (agentCompanyIds_.count(project.companyId)) agentProjectIds.insert(project.id);
        billing.emplace(project.id, &project);
        if (!project.isArchived) byOwner[project.companyId].push_back(&project);
    }
    projects.clear();
    for (const Company& company : companies) {
        const auto owned = byOwner.find(company.id);
        if (owned == byOwner.end()) continue;
        for (const Project* project : owned->second) projects.push_back(*project);
    }

    // Only the projects whose earlier time changes a figure of the day: those priced
    // by the hour (their prior seconds decide the cap, the bank and the rounding of the
    // cent) and fixed fees (their first start), each with entries today. Without an
    // entry today a project earns nothing by the hour and starts no fee today;
    // retainers and non-billable projects never look at their past. Time before the
    // day does not change within it, so a history once read is kept.
    // The day's money as a report prices it needs them all: read with the increment when
    // there is one, else they are those of `histories`.
    const bool billedApart = billedIncrement_ && *billedIncrement_ > 0;
    const bool billedShared = billedIncrement_ && !billedApart;
    std::vector<const Project*> priced;
    std::vector<const Project*> billedPriced;
    for (const TimeEntry& entry : entries) {
        auto found = billing.find(entry.projectId);
        if (found == billing.end() || !readsHistory(found->second->billingType)) continue;
        if (billedApart && billedHistoryRead_.insert(entry.projectId).second) {
            billedPriced.push_back(found->second);
        }
        if (!billedShared) {
            if (!readsHistories_) continue;
            if (runningHistories_ && !entry.isRunning()) continue;
            // A timer started this very second has earned nothing whatever came before: the
            // reply to its start needs no history, and a later read still takes one.
            if (runningHistories_ && entry.duration(now) == 0) continue;
        }
        if (historyRead_.insert(entry.projectId).second) priced.push_back(found->second);
    }

    items.clear();
    for (PlanItem& item : visible) {
        if (!agentProjectIds.count(item.projectId)) items.push_back(std::move(item));
    }
    todayEntries.clear();
    agentEntries.clear();
    for (TimeEntry& entry : entries) {
        (agentProjectIds.count(entry.projectId) ? agentEntries : todayEntries)
            .push_back(std::move(entry));
    }
    // Read while `allProjects` holds what the list points at. A fixed fee only dates its fee
    // by its first start and a monthly cap counts only its month: neither walks its years.
    if (!priced.empty()) {
        for (auto& [id, history] :
             RecordQueries::pricingHistories(connection, priced, range.lower, calendar, 0)) {
            histories.insert_or_assign(id, history);
        }
    }
    if (!billedPriced.empty()) {
        for (auto& [id, history] : RecordQueries::pricingHistories(
                 connection, billedPriced, range.lower, calendar, *billedIncrement_)) {
            billedHistories_.insert_or_assign(id, history);
        }
    }
    clearMemos();
}

void DaySnapshot::clearMemos() const {
    byCompany_.clear();
    grouped_ = false;
    indexed_ = false;
    flatMemo_.clear();
    retainerMemo_.clear();
    earnedMemo_.clear();
    billedMemo_.clear();
    dayByCompany_.clear();
    dayGrouped_ = false;
}

void DaySnapshot::index() const {
    projectAt_.clear();
    companyAt_.clear();
    projectAt_.reserve(allProjects.size());
    companyAt_.reserve(allCompanies.size());
    // The first of an id kept, as a search in list order finds it.
    for (std::size_t i = 0; i < allProjects.size(); ++i) projectAt_.emplace(allProjects[i].id, i);
    for (std::size_t i = 0; i < allCompanies.size(); ++i) {
        companyAt_.emplace(allCompanies[i].id, i);
    }
    indexed_ = true;
}

const Project* DaySnapshot::project(const Uuid& id) const {
    if (!indexed_) index();
    const auto found = projectAt_.find(id);
    return found == projectAt_.end() ? nullptr : &allProjects[found->second];
}

const Company* DaySnapshot::company(const Uuid& id) const {
    if (!indexed_) index();
    const auto found = companyAt_.find(id);
    return found == companyAt_.end() ? nullptr : &allCompanies[found->second];
}

const PlanItem* DaySnapshot::item(const std::optional<Uuid>& id) const {
    if (!id) return nullptr;
    for (const PlanItem& t : items) {
        if (t.id == *id) return &t;
    }
    return nullptr;
}

bool DaySnapshot::isArchived(const Uuid& projectId) const {
    const Project* p = project(projectId);
    if (!p) return false;
    if (p->isArchived) return true;
    const Company* c = company(p->companyId);
    return c != nullptr && c->isArchived;
}

const std::vector<std::size_t>& DaySnapshot::companyProjects(const Uuid& companyId) const {
    if (!grouped_) {
        for (std::size_t i = 0; i < projects.size(); ++i) {
            byCompany_[projects[i].companyId].push_back(i);
        }
        grouped_ = true;
    }
    static const std::vector<std::size_t> none;
    const auto found = byCompany_.find(companyId);
    return found == byCompany_.end() ? none : found->second;
}

std::vector<Project> DaySnapshot::projectsOfCompany(const Uuid& companyId) const {
    std::vector<Project> owned;
    for (const std::size_t i : companyProjects(companyId)) owned.push_back(projects[i]);
    return owned;
}

ProjectHistory DaySnapshot::history(const Project& p) const {
    auto it = histories.find(p.id);
    return it != histories.end() ? it->second : ProjectHistory::none();
}

std::string DaySnapshot::placeLabel(const PlanItem& todo) const {
    const Project* p = project(todo.projectId);
    const Company* c = p ? company(p->companyId) : nullptr;
    return (c ? c->name : std::string("?")) + " \u00B7 " + (p ? p->name : std::string("?")) +
           " \u00B7 " + todo.title;
}

bool DaySnapshot::isTodo(const PlanItem& todo, const Company& c) const {
    const Project* p = project(todo.projectId);
    return p != nullptr && p->companyId == c.id;
}

std::string DaySnapshot::qualifiedName(const Project& p) const {
    const Company* c = company(p.companyId);
    return (c ? c->name : std::string("?")) + " \u00B7 " + p.name;
}

std::string DaySnapshot::projectLabel(const Project& p) const {
    std::string text = qualifiedName(p);
    if (isArchived(p.id)) text += " (archived)";
    return text;
}

std::optional<std::string> DaySnapshot::deviceKey() const {
    return db ? db->deviceKey() : std::nullopt;
}

std::vector<TimeEntry> DaySnapshot::runningEntries() const {
    std::vector<TimeEntry> running;
    for (const TimeEntry& e : todayEntries) {
        if (e.isRunning() && !e.agentSession) running.push_back(e);
    }
    sortByStart(running);
    return running;
}

std::optional<TimeEntry> DaySnapshot::runningEntry(const Uuid& todoId) const {
    const std::vector<TimeEntry> running = runningEntries();
    const std::optional<std::string> here = deviceKey();
    for (const TimeEntry& e : running) {
        if (e.planItemId == todoId && runsHere(e, here)) return e;
    }
    for (const TimeEntry& e : running) {
        if (e.planItemId == todoId) return e;
    }
    return std::nullopt;
}

std::vector<TimeEntry> DaySnapshot::runsElsewhere(const Uuid& todoId) const {
    const std::optional<std::string> here = deviceKey();
    std::vector<TimeEntry> result;
    for (const TimeEntry& e : runningEntries()) {
        if (e.planItemId == todoId && e.deviceKey && !runsHere(e, here)) result.push_back(e);
    }
    return result;
}

double DaySnapshot::todaySeconds(const Uuid& todoId) const {
    double total = 0;
    for (const TimeEntry& e : todayEntries) {
        if (e.planItemId == todoId) total += e.duration(range, now);
    }
    return total;
}

double DaySnapshot::todaySeconds(const Project& p) const {
    double total = 0;
    for (const TimeEntry& e : todayEntries) {
        if (e.projectId == p.id) total += e.duration(range, now);
    }
    return total;
}

double DaySnapshot::todaySecondsOfActiveProjects(const Uuid& companyId) const {
    double total = 0;
    for (const std::size_t i : companyProjects(companyId)) total += todaySeconds(projects[i]);
    return total;
}

double DaySnapshot::todaySeconds(const Company& c) const {
    std::unordered_set<Uuid> ids;
    for (const Project& p : allProjects) {
        if (p.companyId == c.id) ids.insert(p.id);
    }
    double total = 0;
    for (const TimeEntry& e : agentEntries) {
        if (ids.count(e.projectId)) total += e.duration(range, now);
    }
    return total;
}

std::int64_t DaySnapshot::earnedMinor(const TimeEntry& entry) const {
    const Project* p = project(entry.projectId);
    if (!p || !earnsPerEntry(p->billingType)) return 0;
    return Earnings::entryMinor(entry, *p, history(*p), todayEntries, range, now, calendar);
}

std::int64_t DaySnapshot::flatMinor(const Project& p) const {
    auto found = flatMemo_.find(p.id);
    if (found != flatMemo_.end()) return found->second;
    std::int64_t minor = 0;
    if (p.billingType == BillingType::monthlyRetainer) {
        // The walk starts at the later of the two days' starts, and a project made before
        // the day starts it at the day's own start.
        const Instant began = std::max(p.createdAt, range.lower);
        const auto key = std::make_pair(p.amountMinor, began);
        auto shared = retainerMemo_.find(key);
        if (shared == retainerMemo_.end()) {
            Project alike = p;
            alike.createdAt = began;
            shared = retainerMemo_
                         .emplace(key, Earnings::flatMinor(alike, range, history(p), calendar,
                                                           std::nullopt))
                         .first;
        }
        minor = shared->second;
    } else {
        minor = Earnings::flatMinor(p, range, history(p), calendar, std::nullopt);
    }
    flatMemo_.emplace(p.id, minor);
    return minor;
}

std::int64_t DaySnapshot::earnedMinor(const Project& p) const {
    auto found = earnedMemo_.find(p.id);
    if (found == earnedMemo_.end()) {
        // Earnings::minor's own sum, with the flat part shared with retainerMinor.
        const std::int64_t minor = money::saturatingAdd(
            Earnings::timeBasedMinor(p, todaySeconds(p), history(p).priorSecondsFor(p)),
            flatMinor(p));
        found = earnedMemo_.emplace(p.id, minor).first;
    }
    return found->second;
}

std::int64_t DaySnapshot::earnedMinor(const Uuid& companyId) const {
    std::int64_t total = 0;
    for (const std::size_t i : companyProjects(companyId)) {
        const Project& p = projects[i];
        total = money::saturatingAdd(total, earnedMinor(p));
    }
    return total;
}

std::int64_t DaySnapshot::retainerMinor(const Uuid& companyId) const {
    std::int64_t total = 0;
    for (const std::size_t i : companyProjects(companyId)) {
        const Project& p = projects[i];
        if (p.billingType != BillingType::monthlyRetainer) continue;
        total = money::saturatingAdd(total, flatMinor(p));
    }
    return total;
}

bool DaySnapshot::isBillable(const Uuid& companyId) const {
    if (billable_) return billable_->count(companyId) > 0;
    for (const std::size_t i : companyProjects(companyId)) {
        const Project& p = projects[i];
        if (p.billingType != BillingType::nonBillable) return true;
    }
    return false;
}

std::vector<const Project*> DaySnapshot::dayProjects(const Uuid& companyId) const {
    if (!dayGrouped_) {
        // One walk of the day's entries and one of the projects, made on first use: a status
        // asks for each company's projects several times over.
        std::unordered_set<Uuid> worked;
        for (const TimeEntry& e : todayEntries) worked.insert(e.projectId);
        for (std::size_t i = 0; i < allProjects.size(); ++i) {
            const Project& p = allProjects[i];
            if (TodayTotals::counts(p, company(p.companyId), worked.count(p.id) > 0, range)) {
                dayByCompany_[p.companyId].push_back(i);
            }
        }
        dayGrouped_ = true;
    }
    std::vector<const Project*> counted;
    const auto found = dayByCompany_.find(companyId);
    if (found == dayByCompany_.end()) return counted;
    for (const std::size_t i : found->second) counted.push_back(&allProjects[i]);
    return counted;
}

double DaySnapshot::trackedSeconds(const Uuid& companyId) const {
    double total = 0;
    for (const Project* p : dayProjects(companyId)) total += todaySeconds(*p);
    return total;
}

bool DaySnapshot::billsToday(const Uuid& companyId) const {
    if (isBillable(companyId)) return true;
    for (const Project* p : dayProjects(companyId)) {
        if (p->billingType != BillingType::nonBillable) return true;
    }
    return false;
}

const ProjectHistory& DaySnapshot::billedHistory(const Project& p) const {
    static const ProjectHistory none = ProjectHistory::none();
    const std::map<Uuid, ProjectHistory>& held =
        billedIncrement_ && *billedIncrement_ > 0 ? billedHistories_ : histories;
    const auto found = held.find(p.id);
    return found == held.end() ? none : found->second;
}

std::int64_t DaySnapshot::dayFlatMinor(const Project& p) const {
    const std::optional<Instant> archived = Earnings::archivedAt(p, company(p.companyId));
    // A retainer's share of the day reads no history, and is worked out once for all.
    if (!archived && p.billingType == BillingType::monthlyRetainer) return flatMinor(p);
    return Earnings::flatMinor(p, range, billedHistory(p), calendar, archived);
}

std::int64_t DaySnapshot::billedMinor(const Project& p) const {
    auto found = billedMemo_.find(p.id);
    if (found != billedMemo_.end()) return found->second;
    std::int64_t minor = 0;
    if (earnsPerEntry(p.billingType)) {
        // As the report of the day does: each entry in the order of its start, billed in
        // increments, after the project's time before the day and the day's earlier entries.
        const int increment = billedIncrement_.value_or(0);
        PriorTimeLedger ledger({{p.id, billedHistory(p)}}, range.lower, calendar);
        for (const TimeEntry& e : todayEntries) {
            if (e.projectId != p.id) continue;
            const double billed = BilledTime::seconds(e.duration(range, now), increment);
            minor = money::saturatingAdd(minor, ledger.price(e, p, range, now, billed));
        }
    }
    minor = money::saturatingAdd(minor, dayFlatMinor(p));
    billedMemo_.emplace(p.id, minor);
    return minor;
}

std::int64_t DaySnapshot::billedMinor(const Uuid& companyId) const {
    std::int64_t total = 0;
    for (const Project* p : dayProjects(companyId)) {
        total = money::saturatingAdd(total, billedMinor(*p));
    }
    return total;
}

std::int64_t DaySnapshot::billedRetainerMinor(const Uuid& companyId) const {
    std::int64_t total = 0;
    for (const Project* p : dayProjects(companyId)) {
        if (p->billingType != BillingType::monthlyRetainer) continue;
        total = money::saturatingAdd(total, dayFlatMinor(*p));
    }
    return total;
}

void DaySnapshot::sortByStart(std::vector<TimeEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const TimeEntry& a, const TimeEntry& b) {
        return a.startedAt < b.startedAt;
    });
}

}  // namespace quib::cli
