// The app model's day, in process: how much it costs the model to follow the database. Run on
// a copy of a data folder given the app's day (bench_MakeListsDatabase --app-day: 40 entries
// today on ten projects of all six billings in two currencies, three timers running, one of
// them another Mac's, 400 open to-dos), so that two databases differ only in their past. The
// model is made over the copy with a fixed wall clock, an in-memory store and a loop that
// runs only when told, so nothing but the measured work happens while a case runs.
//
//   bench_AppBench <data folder> [--units N] [benchmark flags]
//   bench_AppBench --copy-step <data folder> <csv file>   (the copy at scale; see copyStep)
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
//                database of their own, the same on both).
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
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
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
#include "app/AppModel.hpp"
#include "app/ReportsModel.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/DayKey.hpp"
#include "model/ReportPeriod.hpp"
#include "platform/IdleSource.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/ZoneWatch.hpp"
#include "reports/Report.hpp"
#include "services/DataServices.hpp"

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

int countStatement(unsigned, void* context, void*, void*) {
    ++*static_cast<std::int64_t*>(context);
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

void agentDropPanel(benchmark::State& state) {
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
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::AgentDropCompany> panel = model.agentDropPanel(drag);
        CALLGRIND_TOGGLE_COLLECT;
        todos = 0;
        for (const quib::AgentDropCompany& company : panel)
            for (const quib::AgentDropProject& project : company.projects)
                todos += project.todos.size();
        ++units;
    }
    setting->units["agentDropPanel"] += units;
    agentCounters(state, units, before, static_cast<double>(todos));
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
        state.PauseTiming();
        if (!result || result->entries.empty()) {
            state.SkipWithError(model.lastError().value_or("nothing was copied").c_str());
            state.ResumeTiming();
            break;
        }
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
// June 2023, with the days' zone set to UTC, to `csvPath`. The caller then reads them back
// with quib-cli.
int copyStep(const fs::path& folder, const fs::path& csvPath) {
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
    csv.period = june2023();
    const std::string text = model.exportCSV(csv, out.now);
    std::FILE* file = std::fopen(csvPath.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + csvPath.string());
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return 0;
}

bool unitsFrom(std::string_view text, int& count) {
    const char* last = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), last, count);
    return problem == std::errc() && stop == last && count > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--copy-step") {
        try {
            return copyStep(argv[2], argv[3]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "error: %s\n", error.what());
            return 1;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder> [--units N] [benchmark flags]\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1];
    if (!quib::bench::holdsDatabase(source)) return 2;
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
            {"markAgentTime", markAgentTime},
            {"agentDropPanel", agentDropPanel},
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
        setting = nullptr;
        return failed;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
}
