/*
 * Keeps the preferences' lists, totals, selection and error text current and carries out the edits
 * made there. Edits go to the services and leave the held lists alone; the observation set up in
 * start() brings the outcome back through applyFetched(). The totals have an observation of their
 * own that captures the calendar and the billing increment, so a change of either has to start it
 * again. Values that observers follow are set through changes_ together with their property, and
 * callbacks reach the model through a weak pointer, so a late one does nothing.
 */
#include "app/PreferencesModel.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/ModelFailure.hpp"
#include "app/ModelLoop.hpp"
#include "database/RecordAccess.hpp"
#include "model/ListOrder.hpp"
#include "platform/SystemZoneWatch.hpp"
#include "services/ChangeNotification.hpp"

namespace quib {

namespace {

bool isColourBlank(char c) {
    return c == ' ' || c == '\t';
}

// A colour of blanks counts as no colour: a tab, "red" and a space give "red", while two spaces
// give none.
std::optional<std::string> trimmedColour(const std::optional<std::string>& colour) {
    if (!colour) return std::nullopt;
    std::string_view text = *colour;
    while (!text.empty() && isColourBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isColourBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

// Stores what it is given and starts nothing: weak_from_this() yields an empty pointer until a
// shared pointer owns the object, so the callbacks are set up in start().
PreferencesModel::PreferencesModel(Key, std::shared_ptr<AppDatabase> db,
                                   std::shared_ptr<DefaultsSettings> defaults, Calendar calendar,
                                   Surroundings& surroundings)
    : db_(db),
      companyService_(db),
      projectService_(db),
      defaults_(std::move(defaults)),
      loop_(surroundings.loop),
      zoneWatch_(surroundings.zoneWatch
                     ? surroundings.zoneWatch
                     : std::make_shared<SystemZoneWatch>(surroundings.environment)),
      notifications_(surroundings.notifications),
      clock_(surroundings.clock ? surroundings.clock : std::function<Instant()>(systemInstant)),
      baseCalendar_(std::move(calendar)) {}

std::shared_ptr<PreferencesModel> PreferencesModel::make(std::shared_ptr<AppDatabase> db,
                                                         std::shared_ptr<DefaultsSettings> defaults,
                                                         Calendar calendar,
                                                         Surroundings surroundings) {
    if (!db) throw std::invalid_argument("The preferences need an open database");
    // The surroundings are captured by reference, so the build uses the loop they hold when it
    // runs. There must be one by then, as start() dereferences loop_.
    const auto build = [&] {
        auto model =
            std::make_shared<PreferencesModel>(Key{}, db, defaults, calendar, surroundings);
        model->start();
        return model;
    };
    return buildOnLoop<PreferencesModel>(surroundings.loop, build);
}

void PreferencesModel::start() {
    // Read before startTotals(), which captures the increment; read later, the first totals would
    // be computed with 0.
    billingIncrementMinutes_ =
        defaults_ ? static_cast<int>(defaults_->billingIncrementMinutes()) : 0;
    totals_.monthStart = calendar().startOfMonth(currentInstant());

    std::weak_ptr<PreferencesModel> weak = weak_from_this();
    // A company's edit writes no project: the lists read after it keep the projects held
    // unless a row of theirs was written on the connection since they were read. Every write
    // the observation follows is one its update hook sees, and so is this one.
    std::shared_ptr<std::atomic<bool>> written = projectsWritten_;
    // The hook is in place before the first read, so no project write on this connection goes
    // unmarked after it. The mark starts out true, which makes that first read take the projects.
    // Hook and read share the mark itself and never touch the model.
    projectsHook_ = db_->locked([&] {
        return db_->writer().addUpdateHook(
            [written](UpdateOperation, std::string_view table, std::int64_t) {
                if (table == Project::databaseTableName) written->store(true);
            });
    });
    observer_ = DatabaseObservation::value<Fetched>(
        db_, *loop_, [written](Database& db) { return fetchChanged(db, *written); },
        [weak](Fetched fetched) {
            if (auto model = weak.lock()) model->applyFetched(std::move(fetched));
        },
        [weak](std::exception_ptr failure) {
            if (auto model = weak.lock()) model->setLastError(describeFailure(failure));
        });
    startTotals();

    if (defaults_) {
        defaultsObserver_ = defaults_->addObserver([weak](DefaultsSettings::Property property) {
            auto model = weak.lock();
            // Stays disarmed until settingsChanged() has run, so several quick changes post one
            // piece of work, which reads the values current by then.
            if (!model || !model->settingsArmed_) return;
            if (property != DefaultsSettings::Property::billingIncrementMinutes &&
                property != DefaultsSettings::Property::dayTimeZone)
                return;
            // Once per arming: the work runs after the change that fired it, on the loop.
            model->settingsArmed_ = false;
            model->loop_->post([weak] {
                if (auto held = weak.lock()) held->settingsChanged();
            });
        });
        armSettings();
    }

    zoneWatch_->start(*loop_, [weak](const std::string& zone) {
        if (auto model = weak.lock()) model->zoneChanged(zone);
    });
    watchesZone_ = true;

    if (notifications_) {
        // The observer holds the loop itself and can post without locking the model. Locking it on
        // a foreign thread could leave that thread with the last reference and run the destructor
        // there.
        std::shared_ptr<TaskRunner> loop = loop_;
        // The centre may call on its own thread: the observer only posts to the loop.
        changeObserver_ = observeDistributed(*notifications_, ChangeNotification::name(),
                                             [weak, loop](const DistributedNotification&) {
                                                 loop->post([weak] {
                                                     if (auto model = weak.lock()) model->refresh();
                                                 });
                                             });
    }

    // Comes after the first lists are in. applyFetched() leaves a missing selection alone, so the
    // first one has to be made here.
    if (!companies_.empty()) setSelectedCompanyId(companies_.front().id);
}

// Also runs when start() throws inside make(), so the guards let it undo a start that got only
// part of the way.
PreferencesModel::~PreferencesModel() {
    if (projectsHook_) db_->locked([&] { db_->writer().removeHook(*projectsHook_); });
    if (changeObserver_ && notifications_) notifications_->removeObserver(*changeObserver_);
    observer_.reset();
    totalsObserver_.reset();
    if (watchesZone_) zoneWatch_->stop();
    // The initial -1 means that no observer was registered.
    if (defaultsObserver_ >= 0 && defaults_) defaults_->removeObserver(defaultsObserver_);
}

// Takes the projects whatever the mark says and leaves the mark as it is. refresh() needs this,
// because another process's writes do not pass through this connection's update hook.
PreferencesModel::Lists PreferencesModel::fetchLists(Database& db) {
    Lists lists;
    lists.companies = sortedInListOrder(fetchRecords<Company>(db));
    lists.projects = sortedInListOrder(fetchRecords<Project>(db));
    return lists;
}

PreferencesModel::Fetched PreferencesModel::fetchChanged(Database& db,
                                                         std::atomic<bool>& projectsWritten) {
    Fetched fetched;
    fetched.companies = sortedInListOrder(fetchRecords<Company>(db));
    // Inside the read, which holds the connection's lock: no write on it runs between the
    // check and the read. A read that fails leaves the mark for the next one.
    if (projectsWritten.load()) {
        fetched.projects = sortedInListOrder(fetchRecords<Project>(db));
        projectsWritten.store(false);
    }
    // Here projects is none when the mark was clear, which is not the same as an empty list.
    return fetched;
}

void PreferencesModel::apply(Lists lists) {
    applyFetched(Fetched{std::move(lists.companies), std::move(lists.projects)});
}

void PreferencesModel::applyFetched(Fetched fetched) {
    changes_.set(companies_, std::move(fetched.companies), Property::companies);
    // None keeps the projects held; an empty list replaces them and so clears them.
    if (fetched.projects) changes_.set(projects_, std::move(*fetched.projects), Property::projects);
    if (!selectedCompanyId_) return;
    for (const Company& company : companies_)
        if (company.id == *selectedCompanyId_) return;
    // The selected company is gone from the list: with A, B and C held and B selected, a list of A
    // and C selects A, and an empty list selects none.
    setSelectedCompanyId(companies_.empty() ? std::nullopt
                                            : std::optional<Uuid>(companies_.front().id));
}

void PreferencesModel::startTotals() {
    // Calendar and increment are copied, so the read needs no model and one observation computes
    // with the same rules throughout. The clock is copied as a function and called at each fetch,
    // so "now" moves on.
    const Calendar fixed = calendar();
    const int increment = billingIncrementMinutes_;
    std::function<Instant()> clock = clock_;
    std::weak_ptr<PreferencesModel> weak = weak_from_this();
    ++totalsStarts_;
    // The old observation goes first, so nothing it still had scheduled is delivered.
    totalsObserver_.reset();
    totalsObserver_ = DatabaseObservation::value<TrackedTotals>(
        db_, *loop_,
        [fixed, increment, clock](Database& db) {
            return TrackedTotals::fetch(db, clock(), fixed, increment);
        },
        [weak](TrackedTotals totals) {
            if (auto model = weak.lock())
                model->changes_.set(model->totals_, std::move(totals), Property::totals);
        },
        [weak](std::exception_ptr failure) {
            if (auto model = weak.lock()) model->setLastError(describeFailure(failure));
        });
}

void PreferencesModel::armSettings() {
    // Kept for the comparison in settingsChanged(), which restarts the totals only when the zone
    // really differs.
    capturedDayZone_ = defaults_->dayTimeZone();
    settingsArmed_ = true;
}

void PreferencesModel::settingsChanged() {
    const int increment = static_cast<int>(defaults_->billingIncrementMinutes());
    // One restart covers both settings, since startTotals() asks for the calendar anew. If the
    // increment goes from 15 to 30 and the zone changes before this runs, the first branch alone
    // is enough.
    if (increment != billingIncrementMinutes_) {
        billingIncrementMinutes_ = increment;
        startTotals();
    } else if (defaults_->dayTimeZone() != capturedDayZone_) {
        startTotals();
    }
    // Arms again even when nothing differed; otherwise the observer would ignore every later
    // change.
    armSettings();
}

void PreferencesModel::zoneChanged(const std::string& zone) {
    // A notice that repeats the zone already in use must not cost a restart.
    if (zone == baseCalendar_.zoneId()) return;
    baseCalendar_ = baseCalendar_.withZone(zone);
    // The running observation holds its own copy of the calendar and would go on with the old
    // zone.
    startTotals();
}

// The id is not checked against the list. One that matches no company makes selectedCompany()
// answer none until applyFetched() next replaces it.
void PreferencesModel::setSelectedCompanyId(std::optional<Uuid> id) {
    changes_.set(selectedCompanyId_, std::move(id), Property::selectedCompanyId);
}

void PreferencesModel::setLastError(std::optional<std::string> text) {
    changes_.set(lastError_, std::move(text), Property::lastError);
}

Calendar PreferencesModel::calendar() const {
    return defaults_ ? defaults_->calendar(baseCalendar_) : baseCalendar_;
}

std::optional<Company> PreferencesModel::selectedCompany() const {
    if (!selectedCompanyId_) return std::nullopt;
    for (const Company& company : companies_)
        if (company.id == *selectedCompanyId_) return company;
    return std::nullopt;
}

// Keeps the order of the held list, which moveProjects() relies on for its offsets.
std::vector<Project> PreferencesModel::projects(const Company& company) const {
    std::vector<Project> list;
    for (const Project& project : projects_)
        if (project.companyId == company.id) list.push_back(project);
    return list;
}

std::vector<CurrencyRounding> PreferencesModel::currencyRounding(
    const Company& company, const Currency& to, const std::optional<Project>& draft,
    std::string_view locale) const {
    std::vector<CurrencyRounding> rows;
    const Currency from(company.currencyCode);
    for (const Project& project : projects(company)) {
        // Listed one project at a time, so that a draft's rows land directly after the stored rows
        // of the same project.
        std::vector<CurrencyRounding> stored = CurrencyRounding::list({project}, from, to, locale);
        rows.insert(rows.end(), stored.begin(), stored.end());
        // A draft whose id matches none of the company's projects adds no rows.
        if (!draft || draft->id != project.id) continue;
        for (CurrencyRounding& row : CurrencyRounding::list({*draft}, from, to, locale)) {
            bool same = false;
            // A draft row is added only if its pair of before and after is new: with (A, B)
            // stored, a draft's (A, B) is dropped and its (A, C) is added.
            for (const CurrencyRounding& kept : stored)
                same = same || (kept.before == row.before && kept.after == row.after);
            if (!same) rows.push_back(std::move(row));
        }
    }
    return rows;
}

TrackedSeconds PreferencesModel::tracked(const Project& project, Instant now) const {
    return totals_.seconds(project.id, now, calendar());
}

double PreferencesModel::trackedSeconds(const Project& project, Instant now) const {
    return tracked(project, now).lifetime;
}

double PreferencesModel::trackedSeconds(const Company& company, Instant now) const {
    // Made once for the whole sum, so every project is counted by the same calendar.
    const Calendar days = calendar();
    double sum = 0;
    for (const Project& project : projects_)
        if (project.companyId == company.id) sum += totals_.seconds(project.id, now, days).lifetime;
    return sum;
}

std::optional<ProjectProgress> PreferencesModel::progress(const Project& project,
                                                          Instant now) const {
    // The same calendar goes to the seconds and to the progress, so both agree on where days
    // begin.
    const Calendar days = calendar();
    return ProjectProgress::make(project, totals_.seconds(project.id, now, days), now, days);
}

bool PreferencesModel::showsBilling(const Project& project, bool billingEnabled) const {
    if (!billingEnabled) return false;
    for (const Company& company : companies_)
        if (company.id == project.companyId) return !company.agent;
    // A project whose company is not in the held list is treated like one of an ordinary company.
    return true;
}

void PreferencesModel::refresh() {
    const Calendar days = calendar();
    const int increment = billingIncrementMinutes_;
    Database& db = db_->writer();
    Lists lists;
    try {
        lists = db_->read([&] { return fetchLists(db); });
    } catch (...) {
        setLastError(describeFailure(std::current_exception()));
        // Without the lists the totals are not read either; everything held stays as it was.
        return;
    }
    apply(std::move(lists));
    try {
        const Instant now = currentInstant();
        // This is a second read, so it may already include a commit that came after the lists were
        // taken. Its success does not clear lastError, unlike that of an action.
        TrackedTotals totals =
            db_->read([&] { return TrackedTotals::fetch(db, now, days, increment); });
        changes_.set(totals_, std::move(totals), Property::totals);
    } catch (...) {
        setLastError(describeFailure(std::current_exception()));
    }
}

// The body has to return a value, because its type goes into the optional; that is why bodies with
// nothing to report return true. The result is none exactly when something was thrown.
template <class Body>
auto PreferencesModel::acting(Body&& body) -> std::optional<decltype(body())> {
    try {
        auto result = body();
        setLastError(std::nullopt);
        return result;
    } catch (...) {
        setLastError(describeFailure(std::current_exception()));
        return std::nullopt;
    }
}

std::optional<Company> PreferencesModel::addCompany(std::optional<std::string> name,
                                                    const LevelNames& names, bool billingEnabled) {
    // Only a missing name gets the default; an empty one that was passed in goes to the service as
    // it is.
    const std::string chosen = name ? *name : names.newRowName(LevelNames::Level::company);
    std::vector<std::string> taken;
    taken.reserve(companies_.size());
    // The colours in use come from the held list, archived companies included.
    for (const Company& company : companies_) taken.push_back(company.colorHex);
    const std::string colour = Company::nextColorHex(taken);
    std::optional<Company> added = acting([&] {
        return companyService_.add(chosen, colour, "USD", std::nullopt, true, billingEnabled,
                                   currentInstant());
    });
    // The selection may run ahead of the list: until the new row is delivered, selectedCompany()
    // finds no match.
    if (added) setSelectedCompanyId(added->id);
    return added;
}

std::optional<Company> PreferencesModel::update(const Company& edited,
                                                const std::optional<Company>& loaded, Instant now) {
    return acting([&] { return companyService_.update(edited, loaded, now, calendar()); });
}

// The selection is not touched here; applyFetched() moves it once a list arrives without the
// selected company.
void PreferencesModel::deleteCompany(const Uuid& id) {
    acting([&] {
        companyService_.remove(id, currentInstant());
        return true;
    });
}

void PreferencesModel::moveCompanies(const ListReorder::Offsets& from, long to) {
    std::vector<Uuid> ids;
    ids.reserve(companies_.size());
    for (const Company& company : companies_) ids.push_back(company.id);
    // Checked before the move and outside acting(), so bad offsets write nothing and leave
    // lastError alone.
    if (!ListReorder::isInBounds(from, to, static_cast<long>(ids.size()))) return;
    // Only the copied ids are moved; companies_ keeps its order until the observation delivers the
    // saved one.
    ListReorder::move(ids, from, to);
    acting([&] {
        companyService_.reorder(ids, currentInstant());
        return true;
    });
}

std::optional<Project> PreferencesModel::addProject(const Company& company,
                                                    std::optional<std::string> name,
                                                    const LevelNames& names, bool billingEnabled) {
    const std::string chosen = name ? *name : names.newRowName(LevelNames::Level::project);
    return acting([&] {
        return projectService_.add(company.id, chosen,
                                   ProjectService::newProjectBilling(billingEnabled), 0, 0, 0,
                                   std::nullopt, std::nullopt, currentInstant());
    });
}

std::optional<Project> PreferencesModel::setColour(const std::optional<std::string>& colour,
                                                   const Uuid& projectId) {
    std::optional<Project> stored;
    try {
        Database& db = db_->writer();
        // Starts from the row as stored now, not from the held copy, which may lag behind. The
        // same row is passed on as the loaded state, so the colour is the only difference between
        // the two.
        stored = db_->read([&] { return fetchRecord<Project>(db, columnValue(projectId)); });
    } catch (...) {
        return std::nullopt;
    }
    if (!stored) return std::nullopt;
    Project edited = *stored;
    edited.colorHex = trimmedColour(colour);
    return update(edited, stored, currentInstant());
}

std::optional<Project> PreferencesModel::update(const Project& edited,
                                                const std::optional<Project>& loaded, Instant now) {
    return acting([&] { return projectService_.update(edited, loaded, now, calendar()); });
}

void PreferencesModel::deleteProject(const Uuid& id) {
    acting([&] {
        projectService_.remove(id, currentInstant());
        return true;
    });
}

std::vector<Uuid> PreferencesModel::moveProjects(const Company& company,
                                                 const ListReorder::Offsets& from, long to) {
    std::vector<Uuid> ids;
    // Offsets count within this company's projects: if projects_ holds a, x, b and x belongs to
    // another company, b is at offset 1.
    for (const Project& project : projects(company)) ids.push_back(project.id);
    if (!ListReorder::isInBounds(from, to, static_cast<long>(ids.size()))) return ids;
    ListReorder::move(ids, from, to);
    // The outcome is not looked at: the ids go back in their new order in either case, and a
    // failure shows in lastError alone.
    acting([&] {
        projectService_.reorder(ids, currentInstant());
        return true;
    });
    return ids;
}

}  // namespace quib
