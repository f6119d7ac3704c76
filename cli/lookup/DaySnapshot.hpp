#pragma once
// One consistent read of today's data that a command's lookups, output records and totals
// work on without going back to the database: the companies and projects, the to-dos
// visible on the day, the entries that overlap it and, for the projects it prices, the
// time before it.
// The user's own records stand apart from those of coding agents' companies.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "model/Calendar.hpp"
#include "model/Company.hpp"
#include "model/InstantRange.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/TimeEntry.hpp"
#include "settings/LevelNames.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

struct DaySnapshot {
    // Which projects a snapshot reads. Every one, unless a command says what it looks at: then
    // those of the day's entries and visible to-dos, every project of the companies it
    // names and of the agents' companies, and with `companyMoney` every monthly retainer
    // that earns today (active, or archived since the day began) and whether each company
    // bills at all. A project outside that set changes no
    // figure of the day: it has no time today, and only a retainer earns without time.
    // Without `companyMoney` a narrowed snapshot answers for entries and projects only, not
    // for a company's money (`isBillable`, `earnedMinor` and `retainerMinor` of a company).
    // Companies are always read whole, as names are looked up among them.
    struct Reach {
        bool everyProject = true;
        bool companyMoney = false;
        // Histories only of the projects with a timer running: a command that shows running
        // timers only (a start, a stop) prices no other entry, and no project's money.
        bool runningHistories = false;
        // No project's time before the day at all: for a reply that shows no money (a stop
        // worded as text), whose entries' earnings are then not to be shown.
        bool histories = true;
        // The day's money as a report of the day prices it (`billedMinor`), under this billing
        // increment in minutes: the time before the day of every project with time today is
        // then also read with each earlier entry billed in increments. Unset, no such money.
        std::optional<int> billedIncrement;
        // Only the to-dos the day's entries are on: a command that names no to-do by its
        // title shows to-dos only as its entries' labels, and the open to-dos of every
        // day can be many.
        bool entriesTodosOnly = false;
        // Given every company, the ones whose projects are all read.
        std::function<std::vector<Uuid>(const std::vector<Company>&)> companies;
        // The companies of these projects have all their projects read too.
        std::vector<Uuid> companiesOfProjects;
        // Read among the visible to-dos besides those of the day's entries.
        std::vector<Uuid> todos;

        static Reach every() { return {}; }
        // Only the day's projects and those of the companies `named` picks.
        static Reach day(std::function<std::vector<Uuid>(const std::vector<Company>&)> named = {},
                         bool companyMoney = false) {
            Reach reach;
            reach.everyProject = false;
            reach.companyMoney = companyMoney;
            reach.companies = std::move(named);
            return reach;
        }
        // What a reply about one found to-do shows: the to-do as the day holds it, its
        // company's projects (where it may move), and the day's entries with their to-dos
        // and projects. Not the other to-dos of the day, nor any other company's projects.
        static Reach todo(const PlanItem& item) {
            Reach reach = day();
            reach.entriesTodosOnly = true;
            reach.companiesOfProjects = {item.projectId};
            reach.todos = {item.id};
            return reach;
        }
    };

    std::vector<Company> companies;  // own, not archived
    std::vector<Project> projects;   // not archived, of `companies`, grouped in their order
    std::vector<Company> allCompanies;
    std::vector<Project> allProjects;     // those the reach takes in
    std::vector<PlanItem> items;          // visible on the day, without agent projects' to-dos
    // Overlapping the day, then the timers that run from a later start (a clock that was
    // ahead when they started), without agent projects'. Those later ones have no time today.
    std::vector<TimeEntry> todayEntries;
    std::vector<Company> agentCompanies;  // not archived
    std::vector<TimeEntry> agentEntries;  // the same, on agent projects
    // Time before the day of the projects with entries today that are priced by the hour
    // or by a fixed fee; every other project's history changes no figure, and has no key.
    std::map<Uuid, ProjectHistory> histories;
    InstantRange range;
    Instant now{};
    Calendar calendar;
    bool billingEnabled = true;
    LevelNames names;
    // Shared, never written through; asked only for this machine's key.
    std::shared_ptr<AppDatabase> db;

    // Everything in one read transaction; throws the database's error and gives no
    // partial snapshot.
    static DaySnapshot make(const std::shared_ptr<AppDatabase>& db, Instant now,
                            const Calendar& calendar, bool billingEnabled, LevelNames names,
                            const Reach& reach = Reach::every());
    // The same from a command's context.
    template <class Context>
    static DaySnapshot make(const Context& context, const Reach& reach = Reach::every()) {
        return make(context.db, context.now, context.calendar, context.billingEnabled,
                    context.names, reach);
    }

    // The day's entries and to-dos read again after a write of this command, with the
    // projects and histories they now need besides those held: the companies, the projects
    // and the histories already read stay, as a timer's start or stop changes none of them.
    void rereadDay();
    // The same after a write of the to-do `written`, which is then read among the day's
    // to-dos however narrow the reach: a reply shows the to-do it wrote as the day holds it.
    void rereadDay(const Uuid& written);

    // Finders by id take the first match in list order.
    const Project* project(const Uuid& id) const;
    const Company* company(const Uuid& id) const;
    const PlanItem* item(const std::optional<Uuid>& id) const;
    bool isArchived(const Uuid& projectId) const;
    std::vector<Project> projectsOfCompany(const Uuid& companyId) const;
    ProjectHistory history(const Project& project) const;
    // "Company · Project · Title", "?" for what is not found.
    std::string placeLabel(const PlanItem& todo) const;
    bool isTodo(const PlanItem& todo, const Company& company) const;
    // "Company · Project", with " (archived)" when the project or its company is.
    std::string projectLabel(const Project& project) const;
    // "Company · Project", "?" for a company not found.
    std::string qualifiedName(const Project& project) const;

    // This machine's key, as the open database holds it.
    std::optional<std::string> deviceKey() const;
    // An entry is this machine's when it has no key, or the key this machine holds (compared
    // as text); with no key held, only entries without one are.
    static bool runsHere(const TimeEntry& entry, const std::optional<std::string>& hereKey);
    // Running, no agent session, by start; timers of every machine.
    std::vector<TimeEntry> runningEntries() const;
    // This machine's timer on the to-do first, else any machine's.
    std::optional<TimeEntry> runningEntry(const Uuid& todoId) const;
    std::vector<TimeEntry> runsElsewhere(const Uuid& todoId) const;

    double todaySeconds(const Uuid& todoId) const;
    double todaySeconds(const Project& project) const;
    double todaySecondsOfActiveProjects(const Uuid& companyId) const;
    // An agent company's time today, over all its projects.
    double todaySeconds(const Company& company) const;

    std::int64_t earnedMinor(const TimeEntry& entry) const;
    // The project's money today by its pricing (`Earnings::minor`, no archive cut).
    std::int64_t earnedMinor(const Project& project) const;
    std::int64_t earnedMinor(const Uuid& companyId) const;
    std::int64_t retainerMinor(const Uuid& companyId) const;
    bool isBillable(const Uuid& companyId) const;

    // Today's totals as a report of the day gives them, archived projects included: a
    // project archived since still has its time of the day. These read `billedIncrement`.
    //
    // The projects of a company that count today (`TodayTotals::counts`): those the snapshot
    // holds that are active and of an active company, those with an entry today, archived or
    // not, and the retainers archived since the day began. The rest have neither time nor
    // money today.
    std::vector<const Project*> dayProjects(const Uuid& companyId) const;
    // The user's own time today on the company's projects, archived ones included.
    double trackedSeconds(const Uuid& companyId) const;
    // Whether some project counted today bills: an active one, or one with an entry today.
    bool billsToday(const Uuid& companyId) const;
    // The project's money today, its entries priced in the order of their starts after the
    // time before them, each billed in increments, then its flat money up to its archiving.
    std::int64_t billedMinor(const Project& project) const;
    // The sum over the company's projects counted today, and of their retainers alone.
    std::int64_t billedMinor(const Uuid& companyId) const;
    std::int64_t billedRetainerMinor(const Uuid& companyId) const;

    // Stable sort by start.
    static void sortByStart(std::vector<TimeEntry>& entries);

private:
    // Reads the entries and to-dos of the day, the projects they need that are not held yet,
    // and the histories of the priced projects that have none.
    void readDay(Database& connection);
    void takeProjects(std::vector<Project> read);
    void clearMemos() const;

    bool runningHistories_ = false;
    bool readsHistories_ = true;
    std::optional<int> billedIncrement_;
    // Read with the increment when there is one; without, `histories` serve.
    std::map<Uuid, ProjectHistory> billedHistories_;
    std::unordered_set<Uuid> billedHistoryRead_;
    const ProjectHistory& billedHistory(const Project& project) const;
    // A project's flat money of the day, cut at its or its company's archiving.
    std::int64_t dayFlatMinor(const Project& project) const;
    bool entriesTodosOnly_ = false;
    std::vector<Uuid> alsoTodos_;
    // With a narrowed reach, the companies with an active billable project, read apart
    // since their projects are not all held.
    std::optional<std::unordered_set<Uuid>> billable_;
    bool everyProject_ = true;
    std::unordered_set<Uuid> agentCompanyIds_;
    std::unordered_set<Uuid> historyRead_;

    // `projects` by company, made on first use: a status asks for each company's projects
    // several times over.
    // Positions in `projects`, which stay right in a copy of the snapshot.
    mutable std::unordered_map<Uuid, std::vector<std::size_t>> byCompany_;
    mutable bool grouped_ = false;
    // The first position of each id in `allProjects` and `allCompanies`, made on first use:
    // a list labels thousands of to-dos and entries by their project and company.
    mutable std::unordered_map<Uuid, std::size_t> projectAt_;
    mutable std::unordered_map<Uuid, std::size_t> companyAt_;
    mutable bool indexed_ = false;
    void index() const;
    const std::vector<std::size_t>& companyProjects(const Uuid& companyId) const;

    // A project's flat money of the day and its whole money, each worked out once: a status
    // asks for them per company, for the currency totals and for the retainers. A
    // retainer's share of the day walks the calendar and depends only on its amount and,
    // when it began within the day, its start: retainers that share those share the walk.
    mutable std::unordered_map<Uuid, std::int64_t> flatMemo_;
    mutable std::map<std::pair<std::int64_t, Instant>, std::int64_t> retainerMemo_;
    mutable std::unordered_map<Uuid, std::int64_t> earnedMemo_;
    mutable std::unordered_map<Uuid, std::int64_t> billedMemo_;
    // `dayProjects` by company, as positions in `allProjects`, made on first use.
    mutable std::unordered_map<Uuid, std::vector<std::size_t>> dayByCompany_;
    mutable bool dayGrouped_ = false;
    std::int64_t flatMinor(const Project& project) const;
};

}  // namespace quib::cli
