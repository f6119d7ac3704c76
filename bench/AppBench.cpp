// The app model's day, in process: how much it costs the model to follow the database. Run on
// a copy of a data folder given the app's day (bench_MakeListsDatabase --app-day: 40 entries
// today on ten projects of all six billings in two currencies, three timers running, one of
// them another Mac's, 400 open to-dos), so that two databases differ only in their past. The
// model is made over the copy with a fixed wall clock, an in-memory store and a loop that
// runs only when told, so nothing but the measured work happens while a case runs.
//
//   bench_AppBench <data folder> [--units N] [benchmark flags]
//
// bench/app makes the folders and runs this. The cases:
//   rebuild      a snapshot read and applied with something in it changed, as after a commit
//                (the model's refresh over one running entry's new note);
//   applyEqual   a snapshot equal to the model's applied again;
//   timerStart   a timer started through the model's timer service, with its heartbeat, and
//                the observation's re-read delivered on the loop (the entry is discarded
//                untimed afterwards, so every round starts from the same day).
// Counters: `fetches` the observation's reads per start; `observers` the observers told per
// unit; `walkRows` the index rows of the histories' walk per rebuild (the past entries of the
// day's priced projects). With --units, every case runs exactly N units once (for callgrind);
// the units counted are printed to stderr as "units <case> <n>" at the end. Under valgrind
// --tool=callgrind --instr-atstart=no --collect-atstart=no only the measured calls are
// collected.
#include <benchmark/benchmark.h>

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
#include "actionlog/AppDatabase.hpp"
#include "app/AppModel.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "platform/IdleSource.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/ZoneWatch.hpp"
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
};

Setting* setting = nullptr;
std::optional<int> fixedUnits;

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
    return out;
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
    for (auto _ : state) {
        const std::size_t fetchesBefore = observation->fetchCount();
        const std::size_t toldBefore = setting->told;
        CALLGRIND_TOGGLE_COLLECT;
        const quib::TimeEntry entry =
            model.timers().start(setting->startProject, std::nullopt, true, setting->now);
        setting->loop->runAll();
        CALLGRIND_TOGGLE_COLLECT;
        fetches += observation->fetchCount() - fetchesBefore;
        told += setting->told - toldBefore;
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
    if (model.lastError()) state.SkipWithError(model.lastError()->c_str());
}

bool unitsFrom(std::string_view text, int& count) {
    const char* last = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), last, count);
    return problem == std::errc() && stop == last && count > 0;
}

}  // namespace

int main(int argc, char** argv) {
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
        std::fprintf(stderr, "today: %zu entries, %zu running, %zu to-dos, %zu histories\n",
                     prepared.model->todayEntries().size(), prepared.model->runningEntries().size(),
                     prepared.model->items().size(), prepared.model->histories().size());

        using Case = void (*)(benchmark::State&);
        const std::vector<std::pair<const char*, Case>> cases = {
            {"rebuild", rebuild}, {"applyEqual", applyEqual}, {"timerStart", timerStart}};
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
