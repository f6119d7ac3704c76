// The app model's day, in process: how much it costs the model to follow the database. Run on
// a copy of a data folder given the app's day (bench_MakeListsDatabase --app-day: 40 entries
// today on ten projects of all six billings in two currencies, three timers running, one of
// them another Mac's, 400 open to-dos), so that two databases differ only in their past. The
// model is made over the copy with a fixed wall clock, an in-memory store and a loop that
// runs only when told, so nothing but the measured work happens while a case runs.
//
//   bench_AppBench <data folder> [--units N] [benchmark flags]
//   bench_AppBench --copy-step <data folder> <csv file> [<year csv file>]
//                                                         (the copy at scale; see copyStep)
//
// bench/app makes the folders and runs this. The cases:
//   rebuild      a snapshot read and applied with something in it changed, as after a commit
//                (the model's refresh over one running entry's new note);
//   applyEqual   a snapshot equal to the model's applied again;
//   timerStart   a timer started through the model's timer service, with its heartbeat, and
//                the observation's re-read delivered on the loop (the entry is discarded
//                untimed afterwards, so every round starts from the same day);
//   tick         what the menu bar reads every second: today's total and the short money text;
//   redraw       a whole popover's figures: each company's seconds and money text, each to-do's
//                seconds and money text, the billable texts, the running companies, the
//                unlisted and ungrouped texts and the offline line;
//   keptBoth     the kept-both check asked again with the same entries in another order;
//   startToDo, stopTimer, toggleCompleted, addToDo
//                the model's actions, each with its service call and the refresh it ends with
//                (undone untimed afterwards: the started timer and the added to-do deleted,
//                the to-do toggled back);
//   reportsWeek  the reports window's snapshot of this week read (billing on, 15-minute
//                increment), as at every restart of its observation;
//   reportsYear, reportsMonth, reportBuildYear  the snapshot of 2023 and of June 2023, and the
//                report of 2023 built alone, the year's cost set against both;
//   reportsTick  a tick of a shown window while a timer runs: the held inputs recomputed
//                away from the loop and applied, no database read;
//   reportsHiddenTick  a tick of a hidden window: the range check alone;
//   reportsNeighbours  the entry sheet's neighbour search for a start moved in today;
//   reportsChoices  the sheet's project choices over 50 companies of 10 projects each (a
//                database of their own, the same on both);
//   appTick      the app model's second with nothing due (within 15 seconds of a tick that
//                beat, checked the agents and recorded the data version); the timed run
//                also ticks 100,000 times more and prints the heap's growth as
//                "heap appTick <bytes>";
//   menuBar<Follow><Extra>  the menu-bar item for each follow mode (newest, oldest, the
//                company of this Mac's first timer) and extra (nothing, money, total time),
//                billing on;
//   tickDataVersion  a tick after another connection (the tool's) renamed a to-do.
//   composerProjectKey, composerCompanyKey  one keystroke in the quick-add composer with a
//                "#" token (the all-companies menu of the day's 500 projects, ranked) and with
//                an "@" token (its 50 companies): the edit reported and the menu built;
//   composerHints, composerLine  the composer's key hints and destination line while a title
//                is typed after an "@" and a "#" pick;
//   composerDirectory  the directory the model hands the composer, built from its day.
// Counters: `fetches` the observation's reads per start (per tick for reportsTick; for
// appTick and tickDataVersion the snapshot reads the tick made, counted as read
// transactions begun on the model's connection);
//                database of their own, the same on both).
//   timelineAxis, timelineLayout  the day timeline's axis and snapshot of a one-day report made
//                here (200 entries in 40 lanes, 300 agent blocks); their …Tenth on a tenth of it;
//   dragZone, dragEntry  the zone a press grabs and the block under it on a lane of 50 blocks;
//                their …Tenth on a lane of 5;
//   dragPointer  one pointer event of a drag of a day's entry end in a reports window on today
//                (counters: `observers` the drags published, `minuteSteps` the carry's
//                whole-minute steps, `allocations` and `quietAllocations` the allocations per
//                event and per event that published nothing);
//   dragEnd      that drag ended a minute later or earlier: its read, its one write and the
//                day's snapshot read again; dragEndEdit the same edit written alone, and
//                reportsDay today's snapshot alone, to set it against;
//   bandLayout, bandHit  the layout of an agent band strip of 300 blocks and what a pointer
//                in its top lane is on; carriedEntry  the entry a press on a lane of 50 blocks
//                would carry; their …Tenth on the first tenth of the same blocks;
//   moveEntry    one of the day's entries moved to another project and back, turn about,
//                through the reports window, with the day's snapshot after each move;
//                moveEntryBase the same edit written straight through the entry service,
//                with the same snapshot.
// `bench_AppBench <folder> --drag-step` drags a day's entry end by a minute on the folder
// itself and prints "<entry id>\t<end before>\t<end after>".
// `bench_AppBench <folder> --at-scale` moves the day's first finished entry of the user's own
// to another project and undoes the move, on the folder itself (see moveAtScale).
// Counters: `fetches` the observation's reads per start (per tick for reportsTick);
// `entries` the entries of a reports case's report; `observers` the observers told per
// unit; `walkRows` the index rows of the histories' walk per rebuild (the past entries of the
// day's priced projects); `statements` the SQL statements run per unit (SQLite's statement
// trace on the model's connection). With --units, every case runs exactly N units once (for
// callgrind); the units counted are printed to stderr as "units <case> <n>" at the end. Under
// valgrind
// --tool=callgrind --instr-atstart=no --collect-atstart=no only the measured calls are
// collected.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "agents/AgentCopyService.hpp"
#include "app/AddToDoDraft.hpp"
#include "app/AppModel.hpp"
#include "app/Onboarding.hpp"
#include "app/PreferencesModel.hpp"
#include "app/ReportsModel.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/ReportPeriod.hpp"
#include "platform/IdleSource.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/ZoneWatch.hpp"
#include "reports/AgentBand.hpp"
#include "reports/AgentBandLayout.hpp"
#include "reports/AgentBandStrip.hpp"
#include "reports/Report.hpp"
#include "reports/ReportTimelineAxis.hpp"
#include "reports/TimelineLane.hpp"
#include "reports/TimelineLayout.hpp"
#include "services/CompanyService.hpp"
#include "services/DataServices.hpp"
#include "services/PlanItemService.hpp"
#include "services/TimeEntryService.hpp"
#include "services/TrackedTotals.hpp"
#include "settings/DefaultsSettings.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

// What every case works on, made once.
struct Setting {
    std::shared_ptr<quib::AppDatabase> app;
    std::shared_ptr<quib::ManualTaskRunner> loop;
    std::shared_ptr<quib::AppModel> model;
    quib::Instant now;
    quib::Uuid startProject;    // Client 2's Project 1: hourly, in dollars, timed today
    std::size_t told = 0;       // observers told, counted by the model's one observer
    std::int64_t walkRows = 0;  // index rows the histories' walk reads
    std::map<std::string, std::int64_t> units;
    std::int64_t statements = 0;  // counted by the statement trace on the model's connection
    std::optional<std::int64_t> tickHeapGrowth;  // bytes in use after 100,000 quiet ticks
    // The reports window over the same database, and one over 50 companies for the choices.
    std::shared_ptr<quib::ManualTaskRunner> reportsLoop;
    std::shared_ptr<quib::ReportsModel> reports;
    std::shared_ptr<quib::AppDatabase> choicesApp;
    std::shared_ptr<quib::ReportsModel> choices;
    // Agent copying (the agent profile's unlinked repository): one finished agent entry today,
    // a to-do of the user's own to drop it on, and a window of today over the same database.
    std::shared_ptr<quib::ManualTaskRunner> copyLoop;
    std::shared_ptr<quib::ReportsModel> copying;
    std::optional<quib::TimeEntry> agentEntry;
    quib::Uuid copyProject;
    quib::Uuid copyToDo;
};

Setting* setting = nullptr;
std::optional<int> fixedUnits;

// The agent copying cases' day, written untimed: on the profile's unlinked repository
// (bench_MakeListsDatabase --agents) one finished entry today, ended ten minutes before the
// bench's time, and a project of Client 1 with one open to-do and no time of its own, so a
// drop on the to-do copies at once. Without the profile the cases do not run.
void prepareAgentCopying(Setting& out, const std::shared_ptr<quib::DefaultsSettings>& defaults) {
    quib::Database& db = out.app->writer();
    const auto tools = out.app->read([&] {
        return db.queryRow("SELECT id FROM project WHERE repository = 'github.com/bench/tools'");
    });
    const auto client = out.app->read(
        [&] { return db.queryRow("SELECT id FROM company WHERE name = 'Client 1'"); });
    if (!tools || !client) return;
    const quib::Instant dayStart = quib::Calendar::utc().startOfDay(out.now);
    const quib::Instant ends = out.now - std::chrono::minutes{10};
    const quib::Instant starts = std::max(dayStart, ends - std::chrono::minutes{40});
    if (!(starts + std::chrono::minutes{5} < ends)) return;
    quib::TimeEntry entry;
    entry.id = quib::Uuid::random();
    entry.projectId = tools->uuid("id");
    entry.startedAt = starts;
    entry.endedAt = ends;
    entry.agent = "claude";
    entry.agentSession = "bench-copy";
    entry.createdAt = entry.updatedAt = ends;
    quib::Project project;
    project.id = quib::Uuid::random();
    project.companyId = client->uuid("id");
    project.name = "Agent copies";
    project.currencyCode = "USD";
    project.sortOrder = 900;
    project.createdAt = project.updatedAt = out.now;
    quib::PlanItem todo;
    todo.id = quib::Uuid::random();
    todo.projectId = project.id;
    todo.title = "Copied agent time";
    todo.plannedDay = quib::DayKey(out.now, quib::Calendar::utc()).string();
    todo.createdAt = todo.updatedAt = out.now;
    out.app->write([&] {
        quib::ActionScope::scope(db, quib::ActionKind::entryCreate, [&] {
            quib::insertRecord(db, entry);
            quib::insertRecord(db, project);
            quib::insertRecord(db, todo);
        });
    });
    out.agentEntry = entry;
    out.copyProject = project.id;
    out.copyToDo = todo.id;
    quib::ReportsModelSurroundings around;
    out.copyLoop = std::make_shared<quib::ManualTaskRunner>(out.now);
    around.loop = out.copyLoop;
    around.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
    const quib::Instant now = out.now;
    around.clock = [now] { return now; };
    around.locale = "en_GB";
    out.copying = quib::ReportsModel::make(out.app, defaults, quib::ReportPeriod::today(), false,
                                           quib::Calendar::utc(), around);
    if (out.copying->lastError()) throw std::runtime_error(*out.copying->lastError());
}

Setting prepare(const fs::path& folder) {
    Setting out;
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    out.app = quib::AppDatabase::onDisk(options);
    out.loop = std::make_shared<quib::ManualTaskRunner>();
    out.now = quib::toInstant(std::chrono::system_clock::now());

    quib::AppModel::Arguments given;
    given.db = out.app;
    given.idleSource = std::make_shared<quib::FixedIdleSource>(0);
    const quib::Instant now = out.now;
    given.wallClock = [now] { return now; };
    given.calendar = quib::Calendar::utc();
    given.loop = out.loop;
    given.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
    out.model = quib::AppModel::make(std::move(given));
    out.loop->runAll();
    if (out.model->lastError()) throw std::runtime_error(*out.model->lastError());
    if (out.model->runningEntries().size() != 3 || out.model->items().size() != 400) {
        throw std::runtime_error("the database holds no app day: run --app-day on it first");
    }

    quib::Database& db = out.app->writer();
    const auto project = out.app->read([&] {
        return db.queryRow(
            "SELECT p.id AS id FROM project p JOIN company c ON c.id = p.companyId "
            "WHERE c.name = 'Client 2' AND p.name = 'Project 1'");
    });
    if (!project) throw std::runtime_error("the database holds no Client 2 · Project 1");
    out.startProject = project->uuid("id");

    // The walk reads, for each project with a history, its entries before the day's start,
    // or when it has none, the first later one.
    const quib::Instant dayStart = quib::Calendar::utc().startOfDay(now);
    out.app->read([&] {
        for (const auto& [id, history] : out.model->histories()) {
            const std::int64_t before = db.scalarInteger(
                "SELECT COUNT(*) FROM time_entry WHERE projectId = ? AND startedAt < ?",
                {quib::columnValue(id), quib::columnValue(dayStart)});
            out.walkRows += before > 0 ? before : 1;
        }
    });

    // Billing on in 15-minute steps, weeks from Monday, in UTC.
    quib::UserDefaults store = quib::UserDefaults::inMemory();
    auto defaults = std::make_shared<quib::DefaultsSettings>(store);
    defaults->setBillingEnabled(true);
    defaults->setBillingIncrementMinutes(15);
    defaults->setWeekStart(2);
    quib::ReportsModelSurroundings around;
    out.reportsLoop = std::make_shared<quib::ManualTaskRunner>(now);
    around.loop = out.reportsLoop;
    around.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
    around.clock = [now] { return now; };
    out.reports = quib::ReportsModel::make(out.app, defaults, quib::ReportPeriod::thisWeek(), true,
                                           quib::Calendar::utc(), around);
    if (out.reports->lastError()) throw std::runtime_error(*out.reports->lastError());
    out.reports->setIsOnScreen(true);

    out.choicesApp = quib::AppDatabase::inMemory(quib::DataServices::groupEndSteps());
    out.choicesApp->write([&] {
        quib::Database& choicesDb = out.choicesApp->writer();
        quib::ActionScope::scope(choicesDb, quib::ActionKind::entryCreate, [&] {
            for (int c = 0; c < 50; ++c) {
                quib::Company company;
                company.id = quib::Uuid::random();
                company.name = "Client " + std::to_string(c);
                company.colorHex = "#336699";
                company.currencyCode = "EUR";
                company.sortOrder = c;
                company.createdAt = company.updatedAt = now;
                quib::insertRecord(choicesDb, company);
                for (int p = 0; p < 10; ++p) {
                    quib::Project offered;
                    offered.id = quib::Uuid::random();
                    offered.companyId = company.id;
                    offered.name = "Project " + std::to_string(p);
                    offered.currencyCode = "EUR";
                    offered.sortOrder = p;
                    offered.isArchived = p == 9;
                    offered.createdAt = offered.updatedAt = now;
                    quib::insertRecord(choicesDb, offered);
                }
            }
        });
    });
    around.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
    out.choices = quib::ReportsModel::make(out.choicesApp, defaults, quib::ReportPeriod::today(),
                                           false, quib::Calendar::utc(), around);
    prepareAgentCopying(out, defaults);
    return out;
}

void countStatements(benchmark::State& state, std::int64_t before, std::int64_t units);
// The request the window reads a snapshot with, for the period at the bench's time.
quib::ReportsSnapshotRequest reportsRequest(const quib::ReportPeriod& period) {
    quib::ReportsSnapshotRequest request = setting->reports->snapshotRequest(setting->now);
    request.range = period.range(request.calendar, setting->now);
    return request;
}

quib::ReportPeriod year2023() {
    return quib::ReportPeriod::custom(*quib::DayKey::parse("2023-01-01"),
                                      *quib::DayKey::parse("2023-12-31"));
}

void readSnapshotCase(benchmark::State& state, const char* name, const quib::ReportPeriod& period) {
    const quib::ReportsSnapshotRequest request = reportsRequest(period);
    quib::AppDatabase& app = *setting->app;
    std::int64_t units = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ReportsSnapshot snapshot = app.read([&] {
            return quib::ReportsModel::readSnapshot(app.writer(), request, setting->now, "en_GB");
        });
        CALLGRIND_TOGGLE_COLLECT;
        entries = snapshot.report.entries.size();
        benchmark::DoNotOptimize(snapshot);
        ++units;
    }
    setting->units[name] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = static_cast<double>(entries);
}

void reportsWeek(benchmark::State& state) {
    readSnapshotCase(state, "reportsWeek", quib::ReportPeriod::thisWeek());
}
void reportsYear(benchmark::State& state) {
    readSnapshotCase(state, "reportsYear", year2023());
}
void reportsMonth(benchmark::State& state) {
    readSnapshotCase(state, "reportsMonth",
                     quib::ReportPeriod::custom(*quib::DayKey::parse("2023-06-01"),
                                                *quib::DayKey::parse("2023-06-30")));
}

void reportBuildYear(benchmark::State& state) {
    const quib::ReportsSnapshotRequest request = reportsRequest(year2023());
    quib::AppDatabase& app = *setting->app;
    std::int64_t units = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::Report report = app.read([&] {
            return quib::Report::build(app.writer(), request.range, setting->now, request.calendar,
                                       std::optional<std::set<quib::Uuid>>(),
                                       request.billingIncrementMinutes, request.billingEnabled,
                                       request.countsAgentTime);
        });
        CALLGRIND_TOGGLE_COLLECT;
        entries = report.entries.size();
        benchmark::DoNotOptimize(report);
        ++units;
    }
    setting->units["reportBuildYear"] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = static_cast<double>(entries);
}

void tickCase(benchmark::State& state, const char* name, bool shown) {
    quib::ReportsModel& model = *setting->reports;
    model.choosePeriod(quib::ReportPeriod::thisWeek());
    model.setIsOnScreen(shown);
    // Re-reads other cases' writes asked for are done before the count starts.
    setting->reportsLoop->runAll();
    const quib::DatabaseObservation* observation = model.observation();
    const std::size_t fetchesBefore = observation ? observation->fetchCount() : 0;
    std::int64_t units = 0;
    for (auto _ : state) {
        // A second on each time, within ten minutes of the bench's time: the range stays, the
        // clock moves.
        const quib::Instant at = setting->now + std::chrono::seconds{1 + units % 600};
        CALLGRIND_TOGGLE_COLLECT;
        model.tick(at);
        setting->reportsLoop->runAll();
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
    }
    setting->units[name] += units;
    // A restarted observation would have read again: counted as one read per unit then.
    const bool same = model.observation() == observation;
    const std::size_t fetches = same && observation ? observation->fetchCount() - fetchesBefore
                                                    : static_cast<std::size_t>(units);
    state.counters["fetches"] =
        units ? static_cast<double>(fetches) / static_cast<double>(units) : 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] =
        model.report() ? static_cast<double>(model.report()->entries.size()) : 0;
    model.setIsOnScreen(true);
}

void reportsTick(benchmark::State& state) {
    tickCase(state, "reportsTick", true);
}
void reportsHiddenTick(benchmark::State& state) {
    tickCase(state, "reportsHiddenTick", false);
}

void reportsNeighbours(benchmark::State& state) {
    quib::ReportsModel& model = *setting->reports;
    const quib::Instant start = setting->now - std::chrono::minutes{30};
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::EntryNeighbours found =
            model.neighbours(std::nullopt, setting->startProject, start, 600);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(found);
        ++units;
    }
    setting->units["reportsNeighbours"] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = 0;
}

void reportsChoices(benchmark::State& state) {
    quib::ReportsModel& model = *setting->choices;
    std::int64_t units = 0;
    std::size_t offered = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::EntryProjectChoice> choices = model.projectChoices(std::nullopt);
        CALLGRIND_TOGGLE_COLLECT;
        offered = choices.size();
        ++units;
    }
    setting->units["reportsChoices"] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = static_cast<double>(offered);
}

void rebuild(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    // The model as it was before a commit that changed one running entry's note: what the
    // read brings back differs from it there.
    std::vector<quib::TimeEntry> entries = model.todayEntries();
    quib::TimeEntry* running = nullptr;
    for (quib::TimeEntry& entry : entries) {
        if (!entry.endedAt) running = &entry;
    }
    if (!running) {
        state.SkipWithError("no timer runs today");
        return;
    }
    running->note = "Before the edit";
    std::size_t told = 0;
    std::int64_t units = 0;
    const std::int64_t statementsBefore = setting->statements;
    for (auto _ : state) {
        state.PauseTiming();
        quib::AppSnapshot before;
        before.companies = model.companies();
        before.projects = model.projects();
        before.items = model.items();
        before.todayEntries = entries;
        before.histories = model.histories();
        before.agentCompanies = model.agentCompanies();
        before.agentProjects = model.agentProjects();
        before.agentEntries = model.agentEntries();
        before.machineNames = model.machineNames();
        before.conflictMarks = model.conflictMarks();
        before.rejoinReason = model.rejoinReason();
        before.ownSeq = model.lastOwnSeq().value_or(0);
        before.pathState = model.pathState();
        before.syncJoined = model.syncJoined();
        model.apply(before);
        const std::size_t toldBefore = setting->told;
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        model.refresh();
        CALLGRIND_TOGGLE_COLLECT;
        told += setting->told - toldBefore;
        ++units;
    }
    setting->units["rebuild"] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] =
        units ? static_cast<double>(told) / static_cast<double>(units) : 0;
    state.counters["walkRows"] = static_cast<double>(setting->walkRows);
    countStatements(state, statementsBefore, units);
    state.counters["entries"] = 0;
    if (model.lastError()) state.SkipWithError(model.lastError()->c_str());
}

void applyEqual(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    const quib::AppSnapshot snapshot = setting->app->read([&] {
        return quib::AppModel::readSnapshot(setting->app->writer(), model.today(), model.calendar(),
                                            setting->app->deviceKey(), nullptr);
    });
    model.apply(snapshot);
    const std::size_t toldBefore = setting->told;
    const std::int64_t statementsBefore = setting->statements;
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        model.apply(snapshot);
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
    }
    setting->units["applyEqual"] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] =
        units ? static_cast<double>(setting->told - toldBefore) / static_cast<double>(units) : 0;
    state.counters["walkRows"] = 0;
    countStatements(state, statementsBefore, units);
    state.counters["entries"] = 0;
}

void timerStart(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    const quib::DatabaseObservation* observation = model.observation();
    if (!observation) {
        state.SkipWithError("the model observes nothing");
        return;
    }
    std::size_t fetches = 0;
    std::size_t told = 0;
    std::int64_t units = 0;
    std::int64_t statements = 0;
    for (auto _ : state) {
        const std::int64_t statementsAt = setting->statements;
        const std::size_t fetchesBefore = observation->fetchCount();
        const std::size_t toldBefore = setting->told;
        CALLGRIND_TOGGLE_COLLECT;
        const quib::TimeEntry entry =
            model.timers().start(setting->startProject, std::nullopt, true, setting->now);
        setting->loop->runAll();
        CALLGRIND_TOGGLE_COLLECT;
        fetches += observation->fetchCount() - fetchesBefore;
        told += setting->told - toldBefore;
        statements += setting->statements - statementsAt;
        ++units;
        state.PauseTiming();
        // Stopped within the second it started, the entry is deleted: the next round starts
        // on the same day.
        model.timers().stop(entry.id, setting->now, true);
        setting->loop->runAll();
        state.ResumeTiming();
    }
    setting->units["timerStart"] += units;
    state.counters["fetches"] =
        units ? static_cast<double>(fetches) / static_cast<double>(units) : 0;
    state.counters["observers"] =
        units ? static_cast<double>(told) / static_cast<double>(units) : 0;
    state.counters["walkRows"] = 0;
    state.counters["statements"] =
        units ? static_cast<double>(statements) / static_cast<double>(units) : 0;
    state.counters["entries"] = 0;
    if (model.lastError()) state.SkipWithError(model.lastError()->c_str());
}

// Read transactions begun on the model's connection.
std::int64_t readsBegun = 0;

int countStatement(unsigned, void* context, void*, void* sql) {
    ++*static_cast<std::int64_t*>(context);
    if (sql && std::string_view(static_cast<const char*>(sql)).rfind("BEGIN", 0) == 0) ++readsBegun;
    return 0;
}

// The statements a case ran per unit, as a counter.
void countStatements(benchmark::State& state, std::int64_t before, std::int64_t units) {
    state.counters["statements"] =
        units ? static_cast<double>(setting->statements - before) / static_cast<double>(units) : 0;
}

void finish(benchmark::State& state, const char* name, std::int64_t units,
            std::int64_t statementsBefore) {
    setting->units[name] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    countStatements(state, statementsBefore, units);
    if (setting->model->lastError()) state.SkipWithError(setting->model->lastError()->c_str());
}

void tick(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    // A few ticks unmeasured first: the money formatters are made on first use and ICU
    // prepares each for speed after its first few uses; the menu bar pays for that once in
    // the life of the process, not every second.
    for (int warm = 0; warm < 3; ++warm) {
        benchmark::DoNotOptimize(model.todayMoneyShortText(model.locale()));
    }
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    double seconds = 0;
    std::size_t length = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        seconds += model.todayTotalSeconds(quib::AppModel::Clock::app);
        const std::optional<std::string> text = model.todayMoneyShortText(model.locale());
        CALLGRIND_TOGGLE_COLLECT;
        length += text ? text->size() : 0;
        ++units;
    }
    benchmark::DoNotOptimize(seconds);
    benchmark::DoNotOptimize(length);
    finish(state, "tick", units, before);
}

void redraw(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    model.setPopoverIsOpen(true);
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    std::size_t shown = 0;
    const auto count = [&](const std::optional<std::string>& text) {
        shown += text ? text->size() : 0;
    };
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        constexpr auto clock = quib::AppModel::Clock::popover;
        double seconds = 0;
        for (const quib::Company& company : model.companies()) {
            seconds += model.todaySeconds(company, clock);
            count(model.earningsText(company, clock));
        }
        for (const quib::PlanItem& item : model.items()) {
            seconds += model.todaySeconds(item, clock);
            count(model.earningsText(item, clock));
        }
        for (const std::string& text : model.todayBillableTexts(clock)) shown += text.size();
        shown += model.runningCompanies().size();
        count(model.unlistedRunningText());
        count(model.ungroupedRunningText());
        count(model.offlineLine());
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(seconds);
        ++units;
    }
    benchmark::DoNotOptimize(shown);
    model.setPopoverIsOpen(false);
    finish(state, "redraw", units, before);
}

void keptBoth(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    // Another Mac's running entries of one to-do beside an entry this Mac stopped: the check
    // reads their decisions once, then answers from the model's cache.
    std::optional<quib::TimeEntry> stopped;
    for (const quib::TimeEntry& entry : model.todayEntries()) {
        if (entry.endedAt) stopped = entry;
    }
    if (!stopped) {
        state.SkipWithError("no entry stopped today");
        return;
    }
    std::vector<quib::TimeEntry> running;
    for (int i = 0; i < 3; ++i) {
        quib::TimeEntry other = *stopped;
        other.id = quib::Uuid::random();
        other.endedAt.reset();
        other.deviceKey = "BBBBBBBB-0000-4000-8000-00000000000" + std::to_string(i + 2);
        running.push_back(other);
    }
    model.keptBoth(*stopped, running);
    const std::vector<quib::TimeEntry> reversed(running.rbegin(), running.rend());
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    bool answer = false;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        answer = model.keptBoth(*stopped, reversed) || answer;
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
    }
    benchmark::DoNotOptimize(answer);
    finish(state, "keptBoth", units, before);
}

// The to-do the actions work on: the first open one that no timer runs on.
std::optional<quib::PlanItem> actionToDo(quib::AppModel& model) {
    for (const quib::PlanItem& item : model.items()) {
        if (!item.completedAt && !model.runningEntry(item)) return item;
    }
    return std::nullopt;
}

void startToDo(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    const std::optional<quib::PlanItem> item = actionToDo(model);
    if (!item) {
        state.SkipWithError("no open to-do without a timer");
        return;
    }
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        model.start(*item);
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
        state.PauseTiming();
        const quib::TimeEntry* entry = model.runningEntry(*item);
        if (entry) model.timers().stop(entry->id, setting->now, true);
        model.refresh();
        setting->loop->runAll();
        state.ResumeTiming();
    }
    finish(state, "startToDo", units, before);
}

void stopTimer(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    std::int64_t before = setting->statements;
    std::int64_t untimed = 0;
    std::int64_t units = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t startAt = setting->statements;
        const quib::TimeEntry entry =
            model.timers().start(setting->startProject, std::nullopt, true, setting->now);
        model.refresh();
        setting->loop->runAll();
        untimed += setting->statements - startAt;
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        model.stop(entry);
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
        state.PauseTiming();
        const std::int64_t loopAt = setting->statements;
        setting->loop->runAll();
        untimed += setting->statements - loopAt;
        state.ResumeTiming();
    }
    finish(state, "stopTimer", units, before + untimed);
}

void toggleCompleted(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    const std::optional<quib::PlanItem> item = actionToDo(model);
    if (!item) {
        state.SkipWithError("no open to-do without a timer");
        return;
    }
    const std::int64_t before = setting->statements;
    std::int64_t untimed = 0;
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        model.toggleCompleted(*item);
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
        state.PauseTiming();
        const std::int64_t backAt = setting->statements;
        // Reopened: the stored row is completed now, so the same call flips it back.
        model.toggleCompleted(*item);
        setting->loop->runAll();
        untimed += setting->statements - backAt;
        state.ResumeTiming();
    }
    finish(state, "toggleCompleted", units, before + untimed);
}

void addToDo(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    const std::int64_t before = setting->statements;
    std::int64_t untimed = 0;
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::optional<quib::PlanItem> added =
            model.addToDo("Benchmark to-do", setting->startProject, false);
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
        state.PauseTiming();
        const std::int64_t removeAt = setting->statements;
        if (added) model.planItems().remove(added->id, setting->now);
        model.refresh();
        setting->loop->runAll();
        untimed += setting->statements - removeAt;
        state.ResumeTiming();
    }
    finish(state, "addToDo", units, before + untimed);
}

// The app's second: a tick with nothing due, the menu-bar item, and a tick after another
// process's commit.

// The snapshot reads a tick made (read transactions begun on the model's connection), in the
// fetches column. Set after finish(), which zeroes it.
void tickReads(benchmark::State& state, std::int64_t units, std::int64_t readsBefore) {
    state.counters["fetches"] =
        units ? static_cast<double>(readsBegun - readsBefore) / static_cast<double>(units) : 0;
}

void appTick(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    // One tick first writes the heartbeats, checks the agents and records the data version;
    // the measured ones stay within 15 seconds of it, so nothing is due.
    const quib::Instant first = setting->now + std::chrono::hours{1};
    model.tick(first);
    setting->loop->runAll();
    const std::int64_t before = setting->statements;
    const std::int64_t readsBefore = readsBegun;
    std::int64_t units = 0;
    for (auto _ : state) {
        const quib::Instant at = first + std::chrono::seconds{1 + units % 13};
        CALLGRIND_TOGGLE_COLLECT;
        model.tick(at);
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
    }
    // The heap after 100,000 more such ticks, once, in the timed run only (under callgrind it
    // would take minutes).
    if (!fixedUnits && !setting->tickHeapGrowth) {
        const std::size_t heapBefore = mallinfo2().uordblks;
        for (int i = 0; i < 100000; ++i) model.tick(first + std::chrono::seconds{1 + i % 13});
        setting->tickHeapGrowth =
            static_cast<std::int64_t>(mallinfo2().uordblks) - static_cast<std::int64_t>(heapBefore);
    }
    finish(state, "appTick", units, before);
    tickReads(state, units, readsBefore);
}

void menuBarCase(benchmark::State& state, const char* name, quib::MenuBarFollow follow,
                 quib::MenuBarExtraInfo extra) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    model.defaults().setBillingEnabled(true);
    // The money formatters are made on first use, once in the life of the process.
    for (int warm = 0; warm < 3; ++warm) {
        benchmark::DoNotOptimize(
            model.menuBarItem(extra, follow, quib::MenuBarIdleStyle::totalTime, model.locale()));
    }
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    std::size_t length = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::MenuBarItem item =
            model.menuBarItem(extra, follow, quib::MenuBarIdleStyle::totalTime, model.locale());
        CALLGRIND_TOGGLE_COLLECT;
        length += item.running.clock.size();
        ++units;
    }
    benchmark::DoNotOptimize(length);
    model.defaults().setBillingEnabled(false);
    finish(state, name, units, before);
}

// The company of this Mac's first running timer.
quib::MenuBarFollow followedCompany() {
    quib::AppModel& model = *setting->model;
    for (const quib::TimeEntry& entry : model.localRunningEntries()) {
        if (const quib::Project* project = model.project(entry.projectId)) {
            return quib::MenuBarFollow::following(project->companyId);
        }
    }
    return quib::MenuBarFollow::newest();
}

#define QUIB_MENU_BAR_CASE(NAME, FOLLOW, EXTRA)                           \
    void NAME(benchmark::State& state) {                                  \
        menuBarCase(state, #NAME, FOLLOW, quib::MenuBarExtraInfo::EXTRA); \
    }
QUIB_MENU_BAR_CASE(menuBarNewestNothing, quib::MenuBarFollow::newest(), nothing)
QUIB_MENU_BAR_CASE(menuBarNewestMoney, quib::MenuBarFollow::newest(), money)
QUIB_MENU_BAR_CASE(menuBarNewestTotal, quib::MenuBarFollow::newest(), totalTime)
QUIB_MENU_BAR_CASE(menuBarOldestNothing, quib::MenuBarFollow::oldest(), nothing)
QUIB_MENU_BAR_CASE(menuBarOldestMoney, quib::MenuBarFollow::oldest(), money)
QUIB_MENU_BAR_CASE(menuBarOldestTotal, quib::MenuBarFollow::oldest(), totalTime)
QUIB_MENU_BAR_CASE(menuBarCompanyNothing, followedCompany(), nothing)
QUIB_MENU_BAR_CASE(menuBarCompanyMoney, followedCompany(), money)
QUIB_MENU_BAR_CASE(menuBarCompanyTotal, followedCompany(), totalTime)
#undef QUIB_MENU_BAR_CASE

void tickDataVersion(benchmark::State& state) {
    quib::AppModel& model = *setting->model;
    model.refresh();
    setting->loop->runAll();
    // The command-line tool's connection: each unit starts after one commit of its own.
    quib::AppDatabase::OpenOptions options;
    options.directory = setting->app->fileURL()->parent_path();
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    const std::shared_ptr<quib::AppDatabase> tool = quib::AppDatabase::onDisk(options);
    const quib::PlanItemService items(tool);
    const std::optional<quib::PlanItem> item = actionToDo(model);
    if (!item) {
        state.SkipWithError("no open to-do without a timer");
        return;
    }
    const quib::Instant first = setting->now + std::chrono::hours{1};
    model.tick(first);
    setting->loop->runAll();
    const std::int64_t before = setting->statements;
    const std::int64_t readsBefore = readsBegun;
    std::int64_t untimed = 0;
    std::int64_t units = 0;
    for (auto _ : state) {
        state.PauseTiming();
        items.rename(item->id, units % 2 ? item->title : item->title + " (bench)", setting->now);
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        model.tick(first + std::chrono::seconds{1 + units % 13});
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
        state.PauseTiming();
        // Whatever the model's own observation delivers is not the tick's.
        const std::int64_t loopAt = setting->statements;
        const std::int64_t loopReads = readsBegun;
        setting->loop->runAll();
        untimed += setting->statements - loopAt;
        readsBegun = loopReads;
        state.ResumeTiming();
    }
    items.rename(item->id, item->title, setting->now);
    setting->loop->runAll();
    finish(state, "tickDataVersion", units, before + untimed);
    tickReads(state, units, readsBefore);
}

// --- The quick-add composer ---
// One keystroke is the view's report of the edit and the menu it then asks for, over the
// directory the view holds (the model builds it afresh when the data changes:
// composerDirectory). Each unit types the token's last letter or takes it back, so every
// unit is one keystroke on the same menu: "#pro"/"#proj" lists the 500 projects of all 50
// companies, ranked; "@cli"/"@clie" the 50 companies. hints and destinationLine are read
// while a title is typed after the picks, as on every keystroke of the title.

struct ComposerDay {
    quib::AddToDoDirectory directory;
    std::size_t companies = 0;
    std::size_t projects = 0;
};

ComposerDay composerDay() {
    ComposerDay day;
    day.directory = setting->model->addToDoDirectory();
    day.companies = day.directory.companies.size();
    day.projects = day.directory.projects.size();
    return day;
}

void composerFinish(benchmark::State& state, const char* name, std::int64_t units,
                    std::size_t rows) {
    setting->units[name] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = static_cast<double>(rows);
}

void composerKeystroke(benchmark::State& state, const char* name, const std::string& shorter,
                       const std::string& longer) {
    const ComposerDay day = composerDay();
    quib::AddToDoDraft draft;
    draft.setText(shorter);
    std::int64_t units = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::string& next = units % 2 == 0 ? longer : shorter;
        CALLGRIND_TOGGLE_COLLECT;
        draft.setText(next);
        const std::optional<quib::AddToDoMenu> menu = draft.menu(day.directory);
        CALLGRIND_TOGGLE_COLLECT;
        rows = menu ? menu->rows().size() : 0;
        ++units;
    }
    composerFinish(state, name, units, rows);
}

void composerProjectKey(benchmark::State& state) {
    composerKeystroke(state, "composerProjectKey", "Call back #pro", "Call back #proj");
}

void composerCompanyKey(benchmark::State& state) {
    composerKeystroke(state, "composerCompanyKey", "Call back @cli", "Call back @clie");
}

// A draft that picked Client 2 with "@" and then its Project 1 with "#", typing its title.
quib::AddToDoDraft composerTyping(const quib::AddToDoDirectory& directory) {
    quib::AddToDoDraft draft;
    draft.setText("Call back @Client 2");
    draft.pick(draft.highlightedRow(directory), directory);
    draft.setText(draft.text() + "#Project 1");
    draft.pick(draft.highlightedRow(directory), directory);
    draft.setText(draft.text() + "about the invoice");
    return draft;
}

void composerHints(benchmark::State& state) {
    const ComposerDay day = composerDay();
    const quib::AddToDoDraft draft = composerTyping(day.directory);
    std::int64_t units = 0;
    std::size_t hints = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::AddToDoHint> shown = draft.hints(day.directory);
        CALLGRIND_TOGGLE_COLLECT;
        hints = shown.size();
        ++units;
    }
    if (hints != 3) state.SkipWithError("the typed title shows other hints");
    composerFinish(state, "composerHints", units, hints);
}

void composerLine(benchmark::State& state) {
    const ComposerDay day = composerDay();
    const quib::AddToDoDraft draft = composerTyping(day.directory);
    std::int64_t units = 0;
    bool tagged = false;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::optional<quib::AddToDoDestinationLine> line =
            draft.destinationLine(day.directory);
        CALLGRIND_TOGGLE_COLLECT;
        tagged =
            line && line->project && line->projectStyle == quib::AddToDoDestinationLine::Style::tag;
        ++units;
    }
    if (!tagged) state.SkipWithError("the picks did not land");
    composerFinish(state, "composerLine", units, 1);
}

void composerDirectory(benchmark::State& state) {
    std::int64_t units = 0;
    std::size_t projects = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::AddToDoDirectory directory = setting->model->addToDoDirectory();
        CALLGRIND_TOGGLE_COLLECT;
        projects = directory.projects.size();
        ++units;
    }
    composerFinish(state, "composerDirectory", units, projects);
}

// --- The report timeline: its axis, layout and drags. The pure values run on a one-day
// report made here (200 entries in 40 lanes and 300 agent blocks) and on a tenth of it, the
// hit tests on a lane of 50 blocks and on one of 5; the drag's model operations on today's
// report of the database, in a reports window of its own.

// Every allocation through the global operator new, counted for the pointer events' case.
std::atomic<std::int64_t> allocations{0};

const quib::Instant timelineDay = *quib::parseStoredInstant("2024-03-05 00:00:00.000");

quib::Instant timelineAt(int minutes) {
    return timelineDay + std::chrono::minutes{minutes};
}

// Lanes of `perLane` blocks an hour and 40 minutes apart from 08:00, each lane a minute later
// than the one before, and `agentBlocks` half-hour agent entries a minute apart from 09:00.
quib::Report timelineReport(int lanes, int perLane, int agentBlocks) {
    quib::Report report;
    report.range = {timelineDay, timelineDay + std::chrono::days{1}};
    report.now = timelineAt(17 * 60 + 30);
    report.calendar = quib::Calendar::utc();
    for (int l = 0; l < lanes; ++l) {
        quib::TimelineLane lane;
        lane.projectId = quib::Uuid::random();
        lane.laneIndex = 0;
        lane.planItemId = quib::Uuid::random();
        for (int s = 0; s < perLane; ++s) {
            quib::TimelineSegment segment;
            segment.entryId = quib::Uuid::random();
            segment.projectId = lane.projectId;
            segment.start = timelineAt(8 * 60 + s * 100 + l);
            segment.end = segment.start + std::chrono::minutes{60};
            lane.segments.push_back(segment);
        }
        report.timeline.lanes.push_back(lane);
        report.timeline.taskLanes.push_back(lane);
    }
    for (const quib::TimelineLane& lane : report.timeline.lanes) {
        for (const quib::TimelineSegment& segment : lane.segments) {
            if (!report.timeline.first || segment.start < *report.timeline.first)
                report.timeline.first = segment.start;
            if (!report.timeline.last || segment.end > *report.timeline.last)
                report.timeline.last = segment.end;
        }
    }
    for (int a = 0; a < agentBlocks; ++a) {
        quib::ReportEntry agent;
        agent.id = quib::Uuid::random();
        agent.isAgentTime = true;
        agent.startedAt = timelineAt(9 * 60 + a);
        agent.endedAt = agent.startedAt + std::chrono::minutes{30};
        report.agentEntries.push_back(agent);
    }
    return report;
}

const quib::Report& timelineReportOf(bool tenth) {
    static const quib::Report full = timelineReport(40, 5, 300);
    static const quib::Report small = timelineReport(4, 5, 30);
    return tenth ? small : full;
}

void noDatabaseCounters(benchmark::State& state) {
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = 0;
}

// --- The preferences and the welcome ------------------------------------------------------
// prefsCompanyEdit  the preferences' list re-fetch delivered after a company rename (the
//                   rename itself untimed); `fetches` the list re-reads per edit,
//                   `totalsFetches` the totals re-reads it caused (none: the totals read no
//                   company row);
// prefsTotals       the preferences' totals re-fetch delivered after a finished entry's note
//                   changed (the write untimed); `fetches` the totals re-reads per edit;
// totalsFetch       TrackedTotals::fetch alone in one read, what prefsTotals is set against;
// onboardingFinish  the welcome finished without a to-do on an empty database (undone untimed
//                   afterwards); `statements` the statements it runs on that connection.
struct FormsSetting {
    std::shared_ptr<quib::ManualTaskRunner> loop = std::make_shared<quib::ManualTaskRunner>();
    std::shared_ptr<quib::PreferencesModel> prefs;
};

FormsSetting& forms() {
    static FormsSetting made = [] {
        FormsSetting out;
        quib::PreferencesModel::Surroundings around;
        around.loop = out.loop;
        around.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
        const quib::Instant now = setting->now;
        around.clock = [now] { return now; };
        out.prefs =
            quib::PreferencesModel::make(setting->app, nullptr, quib::Calendar::utc(), around);
        return out;
    }();
    return made;
}

void formsCounters(benchmark::State& state, const char* name, std::int64_t units,
                   std::size_t fetches, std::size_t totalsFetches) {
    setting->units[name] += units;
    const double per = units ? static_cast<double>(units) : 1;
    state.counters["fetches"] = static_cast<double>(fetches) / per;
    state.counters["totalsFetches"] = static_cast<double>(totalsFetches) / per;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = 0;
}

void axisCase(benchmark::State& state, const char* name, bool tenth) {
    const quib::Report& report = timelineReportOf(tenth);
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ReportTimelineAxis axis(report);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(axis);
        ++units;
    }
    setting->units[name] += units;
    noDatabaseCounters(state);
}
void timelineAxis(benchmark::State& state) {
    axisCase(state, "timelineAxis", false);
}
void timelineAxisTenth(benchmark::State& state) {
    axisCase(state, "timelineAxisTenth", true);
}

void layoutCase(benchmark::State& state, const char* name, bool tenth) {
    const quib::Report& report = timelineReportOf(tenth);
    const quib::ReportTimelineAxis axis(report);
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::TimelineLayout layout(report, &axis);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(layout);
        ++units;
    }
    setting->units[name] += units;
    noDatabaseCounters(state);
}
void timelineLayout(benchmark::State& state) {
    layoutCase(state, "timelineLayout", false);
}
void timelineLayoutTenth(benchmark::State& state) {
    layoutCase(state, "timelineLayoutTenth", true);
}

// Ten-minute blocks two minutes apart from 08:00 on an axis of 08:00 to 18:00, 1,000 points
// wide; the press lands in the middle block.
void laneHitCase(benchmark::State& state, const char* name, int blocks, bool zone) {
    quib::ReportTimelineAxis axis;
    axis.start = timelineAt(8 * 60);
    axis.end = timelineAt(18 * 60);
    quib::TimelineLane lane;
    for (int b = 0; b < blocks; ++b) {
        quib::TimelineSegment segment;
        segment.entryId = quib::Uuid::random();
        segment.start = timelineAt(8 * 60 + b * 12);
        segment.end = segment.start + std::chrono::minutes{10};
        lane.segments.push_back(segment);
    }
    const quib::ReportTimelineAxis::Extent middle =
        axis.block(lane.segments[static_cast<std::size_t>(blocks / 2)], 1000);
    const double x = middle.x + middle.width / 2;
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        if (zone) {
            benchmark::DoNotOptimize(axis.dragZone(x, lane, 1000));
        } else {
            benchmark::DoNotOptimize(axis.entry(x, lane, 1000));
        }
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
    }
    setting->units[name] += units;
    noDatabaseCounters(state);
}
void dragZone(benchmark::State& state) {
    laneHitCase(state, "dragZone", 50, true);
}
void dragZoneTenth(benchmark::State& state) {
    laneHitCase(state, "dragZoneTenth", 5, true);
}
void dragEntry(benchmark::State& state) {
    laneHitCase(state, "dragEntry", 50, false);
}
void dragEntryTenth(benchmark::State& state) {
    laneHitCase(state, "dragEntryTenth", 5, false);
}

// A reports window on today, and one of today's finished entries whose end moves a minute
// either way without meeting a limit.
struct DragSetting {
    std::shared_ptr<quib::ManualTaskRunner> loop;
    std::shared_ptr<quib::ReportsModel> model;
    quib::Uuid entryId;
    quib::Instant anchor;       // the whole minute of the entry's end as found
    std::size_t published = 0;  // timelineDrag told
};

// A minute later from the anchor, and back from there: the end never drifts off.
double minuteStep(const DragSetting& drag, quib::Instant end) {
    return std::chrono::floor<std::chrono::minutes>(end) > drag.anchor ? -1 : 1;
}

struct DragPress {
    quib::ReportTimelineAxis axis;
    double width = 0;  // a point is a minute at full speed
};

DragPress dragPressOn(const quib::ReportsModel& model) {
    DragPress press;
    press.axis = quib::ReportTimelineAxis(*model.report());
    press.width = std::chrono::duration<double>(press.axis.end - press.axis.start).count() / 60;
    return press;
}

// Free both ways: a minute later and, from there, back.
bool movesFreely(quib::ReportsModel& model, const quib::Uuid& id, quib::Instant now) {
    for (const double minutes : {1.0, -1.0}) {
        const DragPress press = dragPressOn(model);
        if (!model.beginTimelineDrag(id, quib::TimelineDrag::Part::end, press.axis, press.width))
            return false;
        model.moveTimelineDrag(minutes, 0);
        const quib::TimelineDrag drag = *model.timelineDragCarry();
        model.cancelTimelineDrag();
        if (!drag.changes(now) || drag.isHeld(now)) return false;
    }
    return true;
}

DragSetting makeDragSetting(const std::shared_ptr<quib::AppDatabase>& app, quib::Instant now) {
    DragSetting made;
    quib::ReportsModelSurroundings around;
    made.loop = std::make_shared<quib::ManualTaskRunner>(now);
    around.loop = made.loop;
    around.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
    around.clock = [now] { return now; };
    made.model = quib::ReportsModel::make(app, {}, quib::ReportPeriod::today(), false,
                                          quib::Calendar::utc(), around);
    made.loop->runAll();
    if (!made.model->report()) throw std::runtime_error("the reports window read no day");
    for (const quib::ReportEntry& entry : made.model->report()->entries) {
        if (entry.isAgentTime || !entry.endedAt) continue;
        if (*entry.endedAt - entry.startedAt < std::chrono::minutes{5}) continue;
        if (!made.model->timelineDragPart(entry.id, quib::TimelineDrag::Part::end)) continue;
        if (!movesFreely(*made.model, entry.id, now)) continue;
        made.entryId = entry.id;
        made.anchor = std::chrono::floor<std::chrono::minutes>(*entry.endedAt);
        return made;
    }
    throw std::runtime_error("no entry of the day moves its end freely");
}

DragSetting& dragSetting() {
    static std::optional<DragSetting> made;
    if (!made) {
        made = makeDragSetting(setting->app, setting->now);
        made->model->observe([](quib::ReportsModel::Property property) {
            if (property == quib::ReportsModel::Property::timelineDrag) ++dragSetting().published;
        });
    }
    return *made;
}

// One pointer event of a drag of the entry's end; every 600 events the drag starts again
// (untimed), so the carried seconds stay within the hour.
void dragPointer(benchmark::State& state) {
    DragSetting& drag = dragSetting();
    quib::ReportsModel& model = *drag.model;
    const DragPress press = dragPressOn(model);
    std::int64_t units = 0;
    std::int64_t allocated = 0;
    std::int64_t quietAllocated = 0;  // on events that published nothing
    std::int64_t quietEvents = 0;
    const std::size_t publishedBefore = drag.published;
    std::int64_t steps = 0;  // whole-minute steps and changes of speed of the carry
    for (auto _ : state) {
        if (units % 600 == 0) {
            state.PauseTiming();
            model.cancelTimelineDrag();
            model.beginTimelineDrag(drag.entryId, quib::TimelineDrag::Part::end, press.axis,
                                    press.width);
            state.ResumeTiming();
        }
        const std::int64_t minutesBefore = model.timelineDragCarry()->minutes();
        const std::size_t told = drag.published;
        const std::int64_t before = allocations.load(std::memory_order_relaxed);
        CALLGRIND_TOGGLE_COLLECT;
        model.moveTimelineDrag(0.1, 0);
        CALLGRIND_TOGGLE_COLLECT;
        const std::int64_t made = allocations.load(std::memory_order_relaxed) - before;
        allocated += made;
        if (drag.published == told) {
            quietAllocated += made;
            ++quietEvents;
        }
        if (model.timelineDragCarry()->minutes() != minutesBefore) ++steps;
        ++units;
    }
    model.cancelTimelineDrag();
    setting->units["dragPointer"] += units;
    noDatabaseCounters(state);
    const auto per = [&](double value, std::int64_t of) {
        return of ? value / static_cast<double>(of) : 0;
    };
    // The begin and the cancel each publish once: left out of the events' count.
    const std::int64_t drags = (units + 599) / 600;
    const double published =
        static_cast<double>(drag.published - publishedBefore) - 2.0 * static_cast<double>(drags);
    state.counters["observers"] = per(published, units);
    state.counters["minuteSteps"] = per(static_cast<double>(steps), units);
    state.counters["allocations"] = per(static_cast<double>(allocated), units);
    state.counters["quietAllocations"] = per(static_cast<double>(quietAllocated), quietEvents);
}

// The drag of the entry's end by a minute, later and earlier in turn, ended: its read, its
// write and the day's snapshot read again. The begin and the move are untimed, and so is
// the observation's own re-read on the loop.
void dragEnd(benchmark::State& state) {
    DragSetting& drag = dragSetting();
    quib::ReportsModel& model = *drag.model;
    std::int64_t units = 0;
    std::int64_t saved = 0;
    std::int64_t statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The other cases' writes read in first, so the drag begins from what is stored.
        drag.loop->runAll();
        const DragPress press = dragPressOn(model);
        model.beginTimelineDrag(drag.entryId, quib::TimelineDrag::Part::end, press.axis,
                                press.width);
        model.moveTimelineDrag(minuteStep(drag, *model.reportEntry(drag.entryId)->endedAt), 0);
        const std::int64_t before = setting->statements;
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        saved += model.endTimelineDrag(setting->now) ? 1 : 0;
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        statements += setting->statements - before;
        drag.loop->runAll();
        state.ResumeTiming();
        ++units;
    }
    setting->units["dragEnd"] += units;
    noDatabaseCounters(state);
    state.counters["statements"] =
        units ? static_cast<double>(statements) / static_cast<double>(units) : 0;
    state.counters["entries"] =
        model.report() ? static_cast<double>(model.report()->entries.size()) : 0;
    if (saved != units) state.SkipWithError("a drag saved nothing");
    if (model.lastError()) state.SkipWithError(model.lastError()->c_str());
}

// The same edit alone: the entry service's write of the moved end, a minute either way.
void dragEndEdit(benchmark::State& state) {
    const DragSetting& drag = dragSetting();
    quib::AppDatabase& app = *setting->app;
    const std::optional<std::string> key = app.deviceKey();
    std::int64_t units = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::optional<quib::TimeEntry> stored = app.read([&] {
            return quib::fetchRecord<quib::TimeEntry>(app.writer(),
                                                      quib::columnValue(drag.entryId));
        });
        if (!stored || !stored->endedAt) {
            state.SkipWithError("the dragged entry is gone");
            break;
        }
        const quib::Instant end =
            std::chrono::floor<std::chrono::minutes>(*stored->endedAt) +
            std::chrono::minutes{static_cast<int>(minuteStep(drag, *stored->endedAt))};
        const quib::EntryEdit edit{
            drag.entryId,
            stored->projectId,
            stored->planItemId,
            stored->startedAt,
            end,
            stored->note,
            true,
            std::nullopt,
            quib::EntryFields(stored->projectId, stored->planItemId, stored->startedAt,
                              stored->endedAt, stored->note),
            false};
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        app.write(
            [&] { quib::TimeEntryService::updateInWrite(app.writer(), key, edit, setting->now); });
        CALLGRIND_TOGGLE_COLLECT;
        ++units;
    }
    setting->units["dragEndEdit"] += units;
    noDatabaseCounters(state);
}

// The one-day snapshot the drag's refresh reads, with the drag's window's own request.
void reportsDay(benchmark::State& state) {
    const quib::ReportsSnapshotRequest request = dragSetting().model->snapshotRequest(setting->now);
    quib::AppDatabase& app = *setting->app;
    std::int64_t units = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ReportsSnapshot snapshot = app.read(
            [&] { return quib::ReportsModel::readSnapshot(app.writer(), request, setting->now); });
        CALLGRIND_TOGGLE_COLLECT;
        entries = snapshot.report.entries.size();
        benchmark::DoNotOptimize(snapshot);
        ++units;
    }
    setting->units["reportsDay"] += units;
    noDatabaseCounters(state);
    state.counters["entries"] = static_cast<double>(entries);
}

// The step at scale: one drag of a day's entry end by a minute on the folder itself, printed
// as "<entry id>\t<end before>\t<end after>" (stored texts) for the script to look for.
int dragStep(const fs::path& folder) {
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    const auto app = quib::AppDatabase::onDisk(options);
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    DragSetting drag = makeDragSetting(app, now);
    const quib::ReportEntry before = *drag.model->reportEntry(drag.entryId);
    const DragPress press = dragPressOn(*drag.model);
    drag.model->beginTimelineDrag(drag.entryId, quib::TimelineDrag::Part::end, press.axis,
                                  press.width);
    drag.model->moveTimelineDrag(1, 0);
    if (!drag.model->endTimelineDrag(now)) {
        std::fprintf(stderr, "error: the drag saved nothing: %s\n",
                     drag.model->lastError().value_or("no reason").c_str());
        return 1;
    }
    const std::optional<quib::TimeEntry> after = app->read([&] {
        return quib::fetchRecord<quib::TimeEntry>(app->writer(), quib::columnValue(drag.entryId));
    });
    if (!after || !after->endedAt) return 1;
    std::printf("%s\t%s\t%s\n", drag.entryId.text().c_str(),
                quib::storedInstantText(*before.endedAt).c_str(),
                quib::storedInstantText(*after->endedAt).c_str());
    return 0;
}

void prefsCompanyEdit(benchmark::State& state) {
    FormsSetting& f = forms();
    quib::PreferencesModel& prefs = *f.prefs;
    std::optional<quib::Company> company;
    for (const quib::Company& c : prefs.companies())
        if (!c.agent && !c.isArchived) company = c;
    if (!company) {
        state.SkipWithError("no company of the user's");
        return;
    }
    const std::string name = company->name;
    std::int64_t units = 0;
    std::size_t fetches = 0;
    std::size_t totalsFetches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quib::Company edited = *company;
        edited.name = units % 2 == 0 ? name + " (edited)" : name;
        const std::optional<quib::Company> saved = prefs.update(edited, company, setting->now);
        if (!saved) {
            state.SkipWithError(prefs.lastError().value_or("the edit failed").c_str());
            break;
        }
        company = saved;
        const std::size_t listsBefore = prefs.listsObservation()->fetchCount();
        const std::size_t totalsBefore = prefs.totalsObservation()->fetchCount();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        f.loop->runAll();
        CALLGRIND_TOGGLE_COLLECT;
        fetches += prefs.listsObservation()->fetchCount() - listsBefore;
        totalsFetches += prefs.totalsObservation()->fetchCount() - totalsBefore;
        ++units;
    }
    setting->loop->runAll();
    formsCounters(state, "prefsCompanyEdit", units, fetches, totalsFetches);
}

void prefsTotals(benchmark::State& state) {
    FormsSetting& f = forms();
    quib::PreferencesModel& prefs = *f.prefs;
    quib::Database& db = setting->app->writer();
    const auto row = setting->app->read(
        [&] { return db.queryRow("SELECT id FROM time_entry WHERE endedAt IS NOT NULL LIMIT 1"); });
    if (!row) {
        state.SkipWithError("no finished entry");
        return;
    }
    const quib::Uuid id = row->uuid("id");
    std::int64_t units = 0;
    std::size_t fetches = 0;
    std::size_t listFetches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setting->app->write([&] {
            quib::ActionScope::scope(db, quib::ActionKind::entryEdit, [&] {
                db.execute(
                    "UPDATE time_entry SET note = ? WHERE id = ?",
                    {std::string(units % 2 == 0 ? "edited" : "again"), quib::columnValue(id)});
            });
        });
        const std::size_t listsBefore = prefs.listsObservation()->fetchCount();
        const std::size_t totalsBefore = prefs.totalsObservation()->fetchCount();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        f.loop->runAll();
        CALLGRIND_TOGGLE_COLLECT;
        fetches += prefs.totalsObservation()->fetchCount() - totalsBefore;
        listFetches += prefs.listsObservation()->fetchCount() - listsBefore;
        ++units;
    }
    setting->loop->runAll();
    formsCounters(state, "prefsTotals", units, listFetches, fetches);
}

void totalsFetch(benchmark::State& state) {
    quib::Database& db = setting->app->writer();
    const quib::Calendar utc = quib::Calendar::utc();
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::TrackedTotals totals = setting->app->read(
            [&] { return quib::TrackedTotals::fetch(db, setting->now, utc, 0); });
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(totals);
        ++units;
    }
    formsCounters(state, "totalsFetch", units, static_cast<std::size_t>(units), 0);
}

void onboardingFinish(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "quib-onboarding-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = pattern;
    std::int64_t units = 0;
    std::int64_t statements = 0;
    {
        quib::AppDatabase::OpenOptions options;
        options.directory = folder;
        options.createIfMissing = true;
        options.groupEndSteps = quib::DataServices::groupEndSteps();
        const std::shared_ptr<quib::AppDatabase> empty = quib::AppDatabase::onDisk(options);
        auto loop = std::make_shared<quib::ManualTaskRunner>();
        quib::UserDefaults store = quib::UserDefaults::inMemory();
        auto defaults = std::make_shared<quib::DefaultsSettings>(store);
        quib::AppModel::Arguments given;
        given.db = empty;
        given.idleSource = std::make_shared<quib::FixedIdleSource>(0);
        const quib::Instant now = setting->now;
        given.wallClock = [now] { return now; };
        given.store = store;
        given.defaults = defaults;
        given.calendar = quib::Calendar::utc();
        given.loop = loop;
        given.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
        const std::shared_ptr<quib::AppModel> model = quib::AppModel::make(std::move(given));
        loop->runAll();
        quib::OnboardingDraft draft("en_US");
        draft.companyName = "Acme Studio";
        draft.projectName = "Website redesign";
        draft.setRateText("85");
        draft.launchAtLogin = false;
        std::int64_t counted = 0;
        sqlite3_trace_v2(empty->writer().handle(), SQLITE_TRACE_STMT, countStatement, &counted);
        for (auto _ : state) {
            const std::int64_t before = counted;
            CALLGRIND_TOGGLE_COLLECT;
            const quib::Onboarding::Finished finished =
                quib::Onboarding::finish(draft, empty, *defaults, *model, store, {}, now);
            CALLGRIND_TOGGLE_COLLECT;
            statements += counted - before;
            state.PauseTiming();
            quib::CompanyService(empty).remove(finished.company.id, now);
            store.remove(quib::Onboarding::onboardedKey);
            loop->runAll();
            state.ResumeTiming();
            ++units;
        }
        sqlite3_trace_v2(empty->writer().handle(), 0, nullptr, nullptr);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    formsCounters(state, "onboardingFinish", units, 0, 0);
    state.counters["statements"] =
        units ? static_cast<double>(statements) / static_cast<double>(units) : 0;
}

// --- Carrying entries and the agent band ---

// The first `count` blocks of a band of 300, one every 4.8 minutes of the day for 15 minutes
// each, so that clusters run three and four deep and fold.
std::vector<quib::AgentBandBlock> benchBlocks(int count) {
    std::vector<quib::AgentBandBlock> blocks;
    const quib::Instant day = quib::Calendar::utc().startOfDay(setting->now);
    const int step = 86400 / 300;
    for (int i = 0; i < count; ++i) {
        quib::AgentBandBlock block;
        block.entryId = quib::Uuid::random();
        block.start = day + std::chrono::seconds(i * step);
        block.end = block.start + std::chrono::minutes(15);
        blocks.push_back(block);
    }
    return blocks;
}

void bandLayoutCase(benchmark::State& state, const char* name, int count) {
    const std::vector<quib::AgentBandBlock> blocks = benchBlocks(count);
    std::int64_t units = 0;
    std::size_t places = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        quib::AgentBandLayout layout = quib::AgentBandLayout::build(blocks, false);
        CALLGRIND_TOGGLE_COLLECT;
        places = layout.places.size();
        benchmark::DoNotOptimize(layout);
        ++units;
    }
    setting->units[name] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["statements"] = 0;  // pure values: nothing is read
    state.counters["entries"] = static_cast<double>(places);
}

void bandLayout(benchmark::State& state) {
    bandLayoutCase(state, "bandLayout", 300);
}
void bandLayoutTenth(benchmark::State& state) {
    bandLayoutCase(state, "bandLayoutTenth", 30);
}

// An axis over the bench's day, drawn 1,200 points wide.
constexpr double benchWidth = 1200;

quib::ReportTimelineAxis benchAxis() {
    quib::ReportTimelineAxis axis;
    axis.start = quib::Calendar::utc().startOfDay(setting->now);
    axis.end = axis.start + std::chrono::hours(24);
    return axis;
}

// The first `count` blocks of a lane of 50 of 20 minutes, spread evenly over the day.
quib::TimelineLane benchLane(int count) {
    quib::TimelineLane lane;
    const quib::Instant day = quib::Calendar::utc().startOfDay(setting->now);
    const int step = 86400 / 50;
    for (int i = 0; i < count; ++i) {
        quib::TimelineSegment segment;
        segment.entryId = quib::Uuid::random();
        segment.start = day + std::chrono::seconds(i * step);
        segment.end = segment.start + std::chrono::minutes(20);
        lane.segments.push_back(segment);
    }
    return lane;
}

// The press lands in the middle of the last block: every segment is looked at.
void carriedEntryCase(benchmark::State& state, const char* name, int count) {
    const quib::ReportTimelineAxis axis = benchAxis();
    const quib::TimelineLane lane = benchLane(count);
    const quib::ReportTimelineAxis::Extent last = axis.block(lane.segments.back(), benchWidth);
    const double x = last.x + last.width / 2;
    std::int64_t units = 0;
    bool found = true;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::optional<quib::Uuid> carried = axis.carriedEntry(x, lane, benchWidth);
        CALLGRIND_TOGGLE_COLLECT;
        found = found && carried.has_value();
        benchmark::DoNotOptimize(carried);
        ++units;
    }
    if (!found) state.SkipWithError("the press carried nothing");
    setting->units[name] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["statements"] = 0;  // pure values: nothing is read
    state.counters["entries"] = static_cast<double>(count);
}

void carriedEntry(benchmark::State& state) {
    carriedEntryCase(state, "carriedEntry", 50);
}
void carriedEntryTenth(benchmark::State& state) {
    carriedEntryCase(state, "carriedEntryTenth", 5);
}

// The bar's strip of the band; the pointer on the middle of the last block in the top lane,
// below the reach of every fold's badge, so that every button, fold and place is looked at.
void bandHitCase(benchmark::State& state, const char* name, int count) {
    const quib::ReportTimelineAxis axis = benchAxis();
    quib::AgentBandStrip strip;
    strip.blocks = benchBlocks(count);
    strip.layout = quib::AgentBandLayout::build(strip.blocks, false);
    const quib::AgentBandLayout::Place* top = nullptr;
    for (const quib::AgentBandLayout::Place& each : strip.layout.places)
        if (each.lane == 0) top = &each;
    const quib::AgentBandLayout::Place& place = *top;
    const quib::AgentBandBlock* block = nullptr;
    for (const quib::AgentBandBlock& each : strip.blocks)
        if (each.entryId == place.entryId) block = &each;
    const quib::ReportTimelineAxis::Extent drawn = axis.span(block->start, block->end, benchWidth);
    const double x = drawn.x + drawn.width / 2;
    const double y = place.top + place.height / 2;
    std::int64_t units = 0;
    bool found = true;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::AgentBandHit hit = strip.hit(x, y, axis, benchWidth);
        CALLGRIND_TOGGLE_COLLECT;
        found = found && hit.kind() == quib::AgentBandHit::Case::block;
        benchmark::DoNotOptimize(hit);
        ++units;
    }
    if (!found) state.SkipWithError("the pointer hit no block");
    setting->units[name] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["statements"] = 0;  // pure values: nothing is read
    state.counters["entries"] = static_cast<double>(strip.layout.places.size());
}

void bandHit(benchmark::State& state) {
    bandHitCase(state, "bandHit", 300);
}
void bandHitTenth(benchmark::State& state) {
    bandHitCase(state, "bandHitTenth", 30);
}

// The day's first finished entry of the user's own on no to-do, and a project it may move to.
struct MovedEntry {
    quib::TimeEntry entry;
    quib::Uuid elsewhere;
};

std::optional<MovedEntry> entryToMove(quib::AppDatabase& app, quib::Instant now) {
    quib::Database& db = app.writer();
    const quib::Instant dayStart = quib::Calendar::utc().startOfDay(now);
    return app.read([&]() -> std::optional<MovedEntry> {
        const std::optional<quib::Row> row = db.queryRow(
            "SELECT id FROM time_entry WHERE endedAt IS NOT NULL AND agentSession IS NULL "
            "AND planItemId IS NULL "
            "AND startedAt >= ? ORDER BY startedAt, id LIMIT 1",
            {quib::columnValue(dayStart)});
        if (!row) return std::nullopt;
        std::optional<quib::TimeEntry> entry =
            quib::fetchRecord<quib::TimeEntry>(db, quib::columnValue(row->uuid("id")));
        if (!entry) return std::nullopt;
        const std::optional<quib::Row> other = db.queryRow(
            "SELECT p.id AS id FROM project p JOIN company c ON c.id = p.companyId "
            "WHERE p.id <> ? AND NOT p.isArchived AND NOT c.isArchived AND c.agent IS NULL "
            "ORDER BY c.name, p.name LIMIT 1",
            {quib::columnValue(entry->projectId)});
        if (!other) return std::nullopt;
        return MovedEntry{*entry, other->uuid("id")};
    });
}

// Every unit moves the entry across and the next one back, each with the day's snapshot
// that follows; `throughModel` false writes the same edit straight through the service.
void moveCase(benchmark::State& state, const char* name, bool throughModel) {
    quib::ReportsModel& model = *setting->reports;
    quib::AppDatabase& app = *setting->app;
    const std::optional<MovedEntry> moved = entryToMove(app, setting->now);
    if (!moved) {
        state.SkipWithError("no finished entry of the user's own today");
        return;
    }
    const quib::ReportsSnapshotRequest request = reportsRequest(quib::ReportPeriod::today());
    const quib::Uuid home = moved->entry.projectId;
    quib::Uuid at = home;
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    for (auto _ : state) {
        const quib::Uuid to = at == home ? moved->elsewhere : home;
        CALLGRIND_TOGGLE_COLLECT;
        bool done = true;
        if (throughModel) {
            done =
                model.moveEntry(moved->entry.id, quib::AgentCopyTarget::project(to), setting->now)
                    .has_value();
        } else {
            quib::TimeEntry stored = moved->entry;
            stored.projectId = at;
            stored.planItemId.reset();
            const quib::EntryEdit edit{
                stored.id,   to,   std::nullopt, stored.startedAt,          stored.endedAt,
                stored.note, true, std::nullopt, quib::EntryFields(stored), false};
            app.write([&] {
                quib::TimeEntryService::updateInWrite(app.writer(), app.deviceKey(), edit,
                                                      setting->now);
            });
        }
        const quib::ReportsSnapshot snapshot = app.read([&] {
            return quib::ReportsModel::readSnapshot(app.writer(), request, setting->now, "en_GB");
        });
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(snapshot);
        if (!done) {
            state.SkipWithError(model.lastError().value_or("the move wrote nothing").c_str());
            return;
        }
        at = to;
        ++units;
    }
    if (at != home) {
        model.moveEntry(moved->entry.id, quib::AgentCopyTarget::project(home), setting->now);
    }
    setting->units[name] += units;
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = 0;
    countStatements(state, before, units);
}

void moveEntry(benchmark::State& state) {
    moveCase(state, "moveEntry", true);
}
void moveEntryBase(benchmark::State& state) {
    moveCase(state, "moveEntryBase", false);
}

// The reports window over the folder itself moves the day's first finished entry of the
// user's own to another project and undoes the move; bench/app then lists the entries with
// the command-line tool. Prints tab-separated lines: "moved", the entry's id, its project's
// id, the other project's id and the two names; "notice" and the notice's title; "back", the
// id, the project's id and name as stored after the undo.
int moveAtScale(const fs::path& folder) {
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    const std::shared_ptr<quib::AppDatabase> app = quib::AppDatabase::onDisk(options);
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    quib::ReportsModelSurroundings around;
    around.loop = std::make_shared<quib::ManualTaskRunner>(now);
    around.zoneWatch = std::make_shared<quib::ManualZoneWatch>("UTC");
    around.clock = [now] { return now; };
    const std::shared_ptr<quib::ReportsModel> model = quib::ReportsModel::make(
        app, nullptr, quib::ReportPeriod::today(), false, quib::Calendar::utc(), around);
    const std::optional<MovedEntry> moved = entryToMove(*app, now);
    if (!moved) {
        std::fprintf(stderr, "error: no finished entry of the user's own today\n");
        return 1;
    }
    const std::optional<quib::EntryMove> move =
        model->moveEntry(moved->entry.id, quib::AgentCopyTarget::project(moved->elsewhere), now);
    if (!move) {
        std::fprintf(stderr, "error: %s\n", model->lastError().value_or("nothing moved").c_str());
        return 1;
    }
    const auto name = [&](const quib::Uuid& id) {
        return app->read([&] {
            const std::optional<quib::Project> project =
                quib::fetchRecord<quib::Project>(app->writer(), quib::columnValue(id));
            return project ? project->name : std::string();
        });
    };
    std::printf("moved\t%s\t%s\t%s\t%s\t%s\n", moved->entry.id.text().c_str(),
                moved->entry.projectId.text().c_str(), moved->elsewhere.text().c_str(),
                name(moved->entry.projectId).c_str(), name(moved->elsewhere).c_str());
    std::printf("notice\t%s\n", move->title().c_str());
    if (!model->undoEntryMove(*move, now)) {
        std::fprintf(stderr, "error: %s\n", model->lastError().value_or("no undo").c_str());
        return 1;
    }
    const std::optional<quib::TimeEntry> back = app->read([&] {
        return quib::fetchRecord<quib::TimeEntry>(app->writer(),
                                                  quib::columnValue(moved->entry.id));
    });
    if (!back) return 1;
    std::printf("back\t%s\t%s\t%s\n", back->id.text().c_str(), back->projectId.text().c_str(),
                name(back->projectId).c_str());
    return 0;
}

// ---- Copying agent time in the reports window, and its exports. Each case needs the agent
// profile; without it the case says so and skips. ----

bool hasAgentCopying(benchmark::State& state) {
    if (setting->copying && setting->agentEntry) return true;
    state.SkipWithError("the database has no agent profile: run --agents on it first");
    return false;
}

void agentCounters(benchmark::State& state, std::int64_t units, std::int64_t statementsBefore,
                   double entries = 0) {
    state.counters["fetches"] = 0;
    state.counters["observers"] = 0;
    state.counters["walkRows"] = 0;
    state.counters["entries"] = entries;
    countStatements(state, statementsBefore, units);
}

// One pointer move of a sweep across the finished block: the high end a second on each time.
void markAgentTime(benchmark::State& state) {
    if (!hasAgentCopying(state)) return;
    quib::ReportsModel& model = *setting->copying;
    const quib::TimeEntry& entry = *setting->agentEntry;
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    for (auto _ : state) {
        const quib::Instant to = entry.startedAt + std::chrono::seconds{150 + units % 1200};
        CALLGRIND_TOGGLE_COLLECT;
        const bool marked = model.markAgentTime(entry.id, entry.startedAt, to);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(marked);
        ++units;
    }
    setting->units["markAgentTime"] += units;
    agentCounters(state, units, before);
    model.clearAgentMark();
}

void dropPanelCase(benchmark::State& state, const char* name, bool afterWrite) {
    if (!hasAgentCopying(state)) return;
    quib::ReportsModel& model = *setting->copying;
    const std::optional<quib::AgentCopyDrag> drag = model.agentDrag(setting->agentEntry->id);
    if (!drag) {
        state.SkipWithError("no drag of the agent entry");
        return;
    }
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    std::size_t todos = 0;
    std::int64_t untimed = 0;
    for (auto _ : state) {
        if (afterWrite) {
            // A row written through the window's connection that it has not followed yet
            // (a table of the connection's own, so the data stay as they are).
            state.PauseTiming();
            const std::int64_t bumpAt = setting->statements;
            quib::Database& db = setting->app->writer();
            db.execute("CREATE TEMP TABLE IF NOT EXISTS bench_write (n INTEGER)");
            db.execute("INSERT INTO bench_write VALUES (1)");
            untimed += setting->statements - bumpAt;
            state.ResumeTiming();
        }
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::AgentDropCompany> panel = model.agentDropPanel(drag);
        CALLGRIND_TOGGLE_COLLECT;
        todos = 0;
        for (const quib::AgentDropCompany& company : panel)
            for (const quib::AgentDropProject& project : company.projects)
                todos += project.todos.size();
        ++units;
    }
    setting->units[name] += units;
    agentCounters(state, units, before + untimed, static_cast<double>(todos));
}

void agentDropPanel(benchmark::State& state) {
    dropPanelCase(state, "agentDropPanel", false);
}
// The same after a write the window has not read yet: the panel reads its places itself.
void agentDropPanelRead(benchmark::State& state) {
    dropPanelCase(state, "agentDropPanelRead", true);
}

// The same panel's reads as written first: every to-do, finished ones of years included.
void agentDropPanelAll(benchmark::State& state) {
    if (!hasAgentCopying(state)) return;
    quib::AppDatabase& app = *setting->app;
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    std::size_t todos = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const auto companies = app.read([&] {
            return quib::fetchRecords<quib::Company>(app.writer(), "\"isArchived\" = 0", {},
                                                     "\"sortOrder\", \"name\"");
        });
        const auto projects = app.read([&] {
            return quib::fetchRecords<quib::Project>(app.writer(), "\"isArchived\" = 0", {},
                                                     "\"sortOrder\", \"name\"");
        });
        const auto items = app.read([&] {
            return quib::fetchRecords<quib::PlanItem>(
                app.writer(), {}, {}, "\"plannedDay\" DESC, \"sortOrder\", \"createdAt\"");
        });
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(companies);
        benchmark::DoNotOptimize(projects);
        todos = items.size();
        ++units;
    }
    setting->units["agentDropPanelAll"] += units;
    agentCounters(state, units, before, static_cast<double>(todos));
}

// A drop on the to-do that copies at once, or the sheet's confirmation, each finished (the
// new entries selected, the report re-read, the offer made); undone untimed.
void copyCase(benchmark::State& state, const char* name, bool throughSheet) {
    if (!hasAgentCopying(state)) return;
    quib::ReportsModel& model = *setting->copying;
    const quib::AgentCopyService copies(setting->app);
    const std::optional<quib::AgentCopyDrag> drag = model.agentDrag(setting->agentEntry->id);
    if (!drag) {
        state.SkipWithError("no drag of the agent entry");
        return;
    }
    const quib::AgentCopyTarget target =
        quib::AgentCopyTarget::todo(setting->copyProject, setting->copyToDo);
    std::optional<quib::AgentCopySheet> sheet;
    if (throughSheet) {
        const quib::AgentDropOutcome opened = model.dropAgentTime(
            *drag, quib::AgentCopyTarget::project(setting->copyProject), setting->now);
        if (!opened.openedSheet()) {
            state.SkipWithError("the project drop opened no sheet");
            return;
        }
        sheet = *opened.openedSheet();
        sheet->existingToDoId = setting->copyToDo;
    }
    const std::int64_t before = setting->statements;
    std::int64_t untimed = 0;
    std::int64_t units = 0;
    for (auto _ : state) {
        std::optional<quib::AgentCopyResult> result;
        CALLGRIND_TOGGLE_COLLECT;
        if (sheet) {
            result = model.copyAgentTime(*sheet, setting->now);
        } else {
            const quib::AgentDropOutcome outcome = model.dropAgentTime(*drag, target, setting->now);
            if (outcome.copiedResult()) result = *outcome.copiedResult();
        }
        CALLGRIND_TOGGLE_COLLECT;
        if (!result || result->entries.empty()) {
            // Timing runs here: the library aborts on a pause or resume after an error.
            state.SkipWithError(model.lastError().value_or("nothing was copied").c_str());
            break;
        }
        state.PauseTiming();
        const std::int64_t undoAt = setting->statements;
        copies.undo(*result);
        model.dismissAgentCopyOffer();
        setting->copyLoop->runAll();
        untimed += setting->statements - undoAt;
        ++units;
        state.ResumeTiming();
    }
    setting->units[name] += units;
    agentCounters(state, units, before + untimed);
}

void dropAgentTime(benchmark::State& state) {
    copyCase(state, "dropAgentTime", false);
}
void copyAgentTime(benchmark::State& state) {
    copyCase(state, "copyAgentTime", true);
}

// What a copy cannot do without: the service's plan and copy of the same source and the
// window's one-day snapshot read; undone untimed.
void agentCopyBase(benchmark::State& state) {
    if (!hasAgentCopying(state)) return;
    quib::ReportsModel& model = *setting->copying;
    const quib::AgentCopyService copies(setting->app);
    const quib::AgentCopySource source = quib::AgentCopySource::entry(setting->agentEntry->id);
    const quib::ReportsSnapshotRequest request = model.snapshotRequest(setting->now);
    quib::AppDatabase& app = *setting->app;
    const std::int64_t before = setting->statements;
    std::int64_t untimed = 0;
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::AgentCopyPlan plan =
            copies.plan(source, setting->copyProject,
                        quib::AgentCopyToDo::existing(setting->copyToDo), setting->now);
        const quib::AgentCopyResult result = copies.copy(
            source, setting->copyProject, quib::AgentCopyToDo::existing(setting->copyToDo),
            quib::AgentCopyOverlap::extend, true, setting->now, quib::Calendar::utc());
        const quib::ReportsSnapshot snapshot = app.read([&] {
            return quib::ReportsModel::readSnapshot(app.writer(), request, setting->now, "en_GB");
        });
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(plan);
        benchmark::DoNotOptimize(snapshot);
        state.PauseTiming();
        const std::int64_t undoAt = setting->statements;
        copies.undo(result);
        setting->copyLoop->runAll();
        untimed += setting->statements - undoAt;
        ++units;
        state.ResumeTiming();
    }
    setting->units["agentCopyBase"] += units;
    agentCounters(state, units, before + untimed);
}

quib::ExportOptions exportOptions(quib::ExportFormat format, const quib::ReportPeriod& period) {
    quib::ExportOptions options(setting->copying->exportContext(setting->now), format);
    options.period = period;
    return options;
}

quib::ReportPeriod june2023() {
    return quib::ReportPeriod::custom(*quib::DayKey::parse("2023-06-01"),
                                      *quib::DayKey::parse("2023-06-30"));
}

// The share of the loop's thread: the request built and the work handed off.
void exportPreview(benchmark::State& state) {
    if (!hasAgentCopying(state)) return;
    quib::ReportsModel& model = *setting->copying;
    const quib::ExportOptions options =
        exportOptions(quib::ExportFormat::csv, quib::ReportPeriod::thisWeek());
    const std::int64_t before = setting->statements;
    std::int64_t untimed = 0;
    std::int64_t units = 0;
    bool failed = false;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        model.exportPreview(
            options, quib::ExportBranding::quibDefault(), setting->now, "en_GB",
            [](quib::ExportPreviewResult result) { benchmark::DoNotOptimize(result); },
            [&failed](std::exception_ptr) { failed = true; });
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        const std::int64_t workAt = setting->statements;
        setting->copyLoop->runAll();
        untimed += setting->statements - workAt;
        ++units;
        state.ResumeTiming();
    }
    if (failed) state.SkipWithError("the preview failed");
    setting->units["exportPreview"] += units;
    agentCounters(state, units, before + untimed);
}

void exportTextCase(benchmark::State& state, const char* name, quib::ExportFormat format,
                    const quib::ReportPeriod& period) {
    if (!hasAgentCopying(state)) return;
    quib::ReportsModel& model = *setting->copying;
    const quib::ExportOptions options = exportOptions(format, period);
    const std::size_t entries = model.exportReport(options, setting->now).entries.size();
    const std::int64_t before = setting->statements;
    std::int64_t units = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::string text =
            format == quib::ExportFormat::csv
                ? model.exportCSV(options, setting->now)
                : model.exportHTML(options, quib::ExportBranding::quibDefault(), setting->now,
                                   "en_GB");
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(text);
        ++units;
    }
    setting->units[name] += units;
    agentCounters(state, units, before, static_cast<double>(entries));
}

void exportCSVYear(benchmark::State& state) {
    exportTextCase(state, "exportCSVYear", quib::ExportFormat::csv, year2023());
}
void exportCSVMonth(benchmark::State& state) {
    exportTextCase(state, "exportCSVMonth", quib::ExportFormat::csv, june2023());
}
void exportHTMLYear(benchmark::State& state) {
    exportTextCase(state, "exportHTMLYear", quib::ExportFormat::html, year2023());
}
void exportHTMLMonth(benchmark::State& state) {
    exportTextCase(state, "exportHTMLMonth", quib::ExportFormat::html, june2023());
}

// The copy at scale, on a data folder the caller copied for it: the window drops the agent
// entry of the profile's unlinked repository made for the day on the to-do made for it, and
// accepts the link offer; the copies' ids go to stdout, one a line, and the window's CSV of
// June 2023, with the days' zone set to UTC, to `csvPath`, and that of the whole of 2023 to
// `yearPath` when given. The caller then reads them back with quib-cli.
int copyStep(const fs::path& folder, const fs::path& csvPath,
             const std::optional<fs::path>& yearPath) {
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    Setting out;
    out.app = quib::AppDatabase::onDisk(options);
    out.now = quib::toInstant(std::chrono::system_clock::now());
    quib::UserDefaults store = quib::UserDefaults::inMemory();
    auto defaults = std::make_shared<quib::DefaultsSettings>(store);
    defaults->setDayTimeZone("UTC");
    prepareAgentCopying(out, defaults);
    if (!out.copying) {
        std::fprintf(stderr, "error: the database has no agent profile: run --agents on it\n");
        return 1;
    }
    quib::ReportsModel& model = *out.copying;
    const std::optional<quib::AgentCopyDrag> drag = model.agentDrag(out.agentEntry->id);
    if (!drag) throw std::runtime_error("no drag of the day's agent entry");
    const quib::AgentDropOutcome outcome = model.dropAgentTime(
        *drag, quib::AgentCopyTarget::todo(out.copyProject, out.copyToDo), out.now);
    const quib::AgentCopyResult* result = outcome.copiedResult();
    if (!result || result->entries.empty())
        throw std::runtime_error(model.lastError().value_or("the drop copied nothing"));
    if (!model.agentCopyOffer() ||
        model.agentCopyOffer()->link != quib::AgentCopyOffer::Link::offered)
        throw std::runtime_error("the copy offered no link for the unlinked repository");
    if (!model.acceptLinkOffer(out.now))
        throw std::runtime_error(model.lastError().value_or("the link was not made"));
    std::fprintf(stderr, "%s\n", model.agentCopyOffer()->title().c_str());
    for (const quib::TimeEntry& entry : result->entries)
        std::printf("%s\n", entry.id.text().c_str());
    quib::ExportOptions csv(model.exportContext(out.now), quib::ExportFormat::csv);
    const auto write = [&](const quib::ReportPeriod& period, const fs::path& path) {
        csv.period = period;
        const std::string text = model.exportCSV(csv, out.now);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) throw std::runtime_error("cannot write " + path.string());
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    };
    write(june2023(), csvPath);
    if (yearPath) write(year2023(), *yearPath);
    return 0;
}

bool unitsFrom(std::string_view text, int& count) {
    const char* last = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), last, count);
    return problem == std::errc() && stop == last && count > 0;
}

}  // namespace

// Counted for the timeline's pointer events; otherwise the plain allocation.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
// The compiler sees the library's new inlined beside this delete and takes the pair for a
// mismatch; both are this file's malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::string_view(argv[1]) == "--copy-step") {
        try {
            return copyStep(argv[2], argv[3],
                            argc == 5 ? std::optional<fs::path>(argv[4]) : std::nullopt);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: %s <data folder> [--units N] [benchmark flags] | --drag-step | --at-scale\n",
            argv[0]);
        return 2;
    }
    const fs::path source = argv[1];
    if (!quib::bench::holdsDatabase(source)) return 2;
    if (argc == 3 && std::string_view(argv[2]) == "--at-scale") {
        try {
            return moveAtScale(source);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc == 3 && std::string_view(argv[2]) == "--drag-step") {
        try {
            return dragStep(source);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    int first = 2;
    if (argc >= 4 && std::string_view(argv[2]) == "--units") {
        int units = 0;
        if (!unitsFrom(argv[3], units)) {
            std::fprintf(stderr, "error: the units must be a whole number above 0\n");
            return 2;
        }
        fixedUnits = units;
        first = 4;
    }
    try {
        const FolderCopy copy(source, "app-bench");
        Setting prepared = prepare(copy.folder());
        setting = &prepared;
        prepared.model->observe([](quib::AppModel::Property) { ++setting->told; });
        sqlite3_trace_v2(prepared.app->writer().handle(), SQLITE_TRACE_STMT, countStatement,
                         &prepared.statements);
        std::fprintf(stderr, "today: %zu entries, %zu running, %zu to-dos, %zu histories\n",
                     prepared.model->todayEntries().size(), prepared.model->runningEntries().size(),
                     prepared.model->items().size(), prepared.model->histories().size());

        using Case = void (*)(benchmark::State&);
        const std::vector<std::pair<const char*, Case>> cases = {
            {"rebuild", rebuild},
            {"applyEqual", applyEqual},
            {"timerStart", timerStart},
            {"tick", tick},
            {"redraw", redraw},
            {"keptBoth", keptBoth},
            {"startToDo", startToDo},
            {"stopTimer", stopTimer},
            {"toggleCompleted", toggleCompleted},
            {"addToDo", addToDo},
            {"reportsWeek", reportsWeek},
            {"reportsYear", reportsYear},
            {"reportsMonth", reportsMonth},
            {"reportBuildYear", reportBuildYear},
            {"reportsTick", reportsTick},
            {"reportsHiddenTick", reportsHiddenTick},
            {"reportsNeighbours", reportsNeighbours},
            {"reportsChoices", reportsChoices},
            {"appTick", appTick},
            {"menuBarNewestNothing", menuBarNewestNothing},
            {"menuBarNewestMoney", menuBarNewestMoney},
            {"menuBarNewestTotal", menuBarNewestTotal},
            {"menuBarOldestNothing", menuBarOldestNothing},
            {"menuBarOldestMoney", menuBarOldestMoney},
            {"menuBarOldestTotal", menuBarOldestTotal},
            {"menuBarCompanyNothing", menuBarCompanyNothing},
            {"menuBarCompanyMoney", menuBarCompanyMoney},
            {"menuBarCompanyTotal", menuBarCompanyTotal},
            {"tickDataVersion", tickDataVersion},
            {"composerProjectKey", composerProjectKey},
            {"composerCompanyKey", composerCompanyKey},
            {"composerHints", composerHints},
            {"composerLine", composerLine},
            {"composerDirectory", composerDirectory},
            {"timelineAxis", timelineAxis},
            {"timelineAxisTenth", timelineAxisTenth},
            {"timelineLayout", timelineLayout},
            {"timelineLayoutTenth", timelineLayoutTenth},
            {"dragZone", dragZone},
            {"dragZoneTenth", dragZoneTenth},
            {"dragEntry", dragEntry},
            {"dragEntryTenth", dragEntryTenth},
            {"dragPointer", dragPointer},
            {"dragEnd", dragEnd},
            {"dragEndEdit", dragEndEdit},
            {"reportsDay", reportsDay},
            {"prefsCompanyEdit", prefsCompanyEdit},
            {"prefsTotals", prefsTotals},
            {"totalsFetch", totalsFetch},
            {"onboardingFinish", onboardingFinish},
            {"bandLayout", bandLayout},
            {"bandLayoutTenth", bandLayoutTenth},
            {"moveEntry", moveEntry},
            {"moveEntryBase", moveEntryBase},
            {"carriedEntry", carriedEntry},
            {"carriedEntryTenth", carriedEntryTenth},
            {"bandHit", bandHit},
            {"bandHitTenth", bandHitTenth},
            {"markAgentTime", markAgentTime},
            {"agentDropPanel", agentDropPanel},
            {"agentDropPanelRead", agentDropPanelRead},
            {"agentDropPanelAll", agentDropPanelAll},
            {"dropAgentTime", dropAgentTime},
            {"copyAgentTime", copyAgentTime},
            {"agentCopyBase", agentCopyBase},
            {"exportPreview", exportPreview},
            {"exportCSVYear", exportCSVYear},
            {"exportCSVMonth", exportCSVMonth},
            {"exportHTMLYear", exportHTMLYear},
            {"exportHTMLMonth", exportHTMLMonth}};
        for (const auto& [name, body] : cases) {
            auto* registered =
                benchmark::RegisterBenchmark(name, body)->Unit(benchmark::kMillisecond);
            if (fixedUnits) registered->Iterations(*fixedUnits);
        }
        const int failed = quib::bench::runBenchmarks(argc, argv, first);
        for (const auto& [name, count] : prepared.units) {
            std::fprintf(stderr, "units %s %lld\n", name.c_str(), static_cast<long long>(count));
        }
        std::fprintf(stderr, "walk rows %lld\n", static_cast<long long>(prepared.walkRows));
        if (prepared.tickHeapGrowth) {
            std::fprintf(stderr, "heap appTick %lld\n",
                         static_cast<long long>(*prepared.tickHeapGrowth));
        }
        setting = nullptr;
        return failed;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
