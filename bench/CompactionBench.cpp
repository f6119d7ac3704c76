// Compaction on the lists databases of bench_MakeListsDatabase, in process, each case on a
// copy of its own:
//   due-check/recorded/<sync>   the due check on a day whose try is recorded: what every
//                               later write of the day pays, sync off (the command line)
//                               and on (the pass)
//   read-log/<entries>          the decision's read of the whole log
//   fold/first-<entries>        a daily fold, the due check on the first write of a UTC day,
//                               of a database that never folded: the safety copy, the
//                               decision, the build and the commit
//   fold/later-<entries>        the same on a copy that folded once before, whose log holds
//                               that snapshot and that day's work (a hundred entries), a
//                               fold's age later, when a fold is worth one again
// "Today" for a fold is the day after the newest action; its first write, an entry at
// 00:30, comes first, so everything before today's midnight folds. Every fold works on a
// fresh copy, made while the clock is stopped.
//
//   bench_CompactionBench <200,000-entry data folder> <100,000-entry data folder> [flags]
//
// bench/compaction makes the folders and runs this. Targets, in callgrind instructions of
// one call (collected only around the call): the due check at most 0.1 M, readLog over the
// 200,000-entry database (about 1,000,000 actions) at most 3 G, a daily fold of it at most
// 9 G and at most 1.1 times twice the 100,000-entry one's. QUIB_COMPACTION_ITERATIONS=n
// runs every fold exactly n times.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"
#include "services/DataServices.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/CompactionCut.hpp"
#include "sync/CompactionEntry.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

struct Source {
    std::string label;
    fs::path folder;
};
Source sources[2];

std::shared_ptr<quib::AppDatabase> openCopy(const FolderCopy& copy) {
    quib::AppDatabase::OpenOptions options;
    options.directory = copy.folder();
    options.strict = true;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    options.dataSteps = quib::DataServices::dataSteps();
    return quib::AppDatabase::onDisk(options);
}

void dueCheckRecorded(benchmark::State& state, bool syncing) {
    FolderCopy copy(sources[0].folder, "compaction-due");
    auto app = openCopy(copy);
    const quib::Instant now = quib::systemNow();
    app->write(
        [&] { quib::Compaction::recordTry(app->writer(), now, std::string("noActionSince")); });
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const auto result = quib::Compaction::compactIfDue(*app, now, syncing);
        CALLGRIND_TOGGLE_COLLECT;
        if (result) {
            state.SkipWithError("a recorded day tried again");
            break;
        }
    }
}

void readLogCase(benchmark::State& state, int which) {
    FolderCopy copy(sources[which].folder, "compaction-log");
    auto app = openCopy(copy);
    quib::Database& db = app->writer();
    const double actions = static_cast<double>(db.scalarInteger("SELECT COUNT(*) FROM action"));
    std::size_t machines = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        quib::Compaction::Log log = app->read([&] { return quib::Compaction::readLog(db); });
        CALLGRIND_TOGGLE_COLLECT;
        machines = log.byMachine.size();
        benchmark::DoNotOptimize(log);
    }
    if (machines == 0) state.SkipWithError("the log read as empty");
    state.counters["actions"] = actions;
}

constexpr std::int64_t dayMs = 86'400'000;
constexpr std::int64_t hourMs = 3'600'000;

quib::Instant instantAt(std::int64_t ms) {
    return quib::Instant(quib::Milliseconds(ms));
}

struct FoldSource {
    std::string label;
    fs::path made;
    bool later = false;
    bool prepared = false;
    fs::path folder;  // what each call folds a fresh copy of
    std::unique_ptr<FolderCopy> kept;
    std::int64_t now = 0;
    std::int64_t actions = 0;
};

std::vector<FoldSource> folds;

void prepare(FoldSource& source);

void foldCase(benchmark::State& state, FoldSource* source) {
    try {
        prepare(*source);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    std::optional<quib::Compaction::Result> result;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<FolderCopy>(source->folder, "compaction-" + source->label);
        auto app = openCopy(*copy);
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        result = quib::Compaction::compactIfDue(*app, instantAt(source->now), false);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        app.reset();
        copy.reset();
        state.ResumeTiming();
    }
    if (!result || !result->compacted()) {
        state.SkipWithError("the database did not fold");
        return;
    }
    state.counters["actions"] = static_cast<double>(source->actions);
    state.counters["folded"] = static_cast<double>(result->folded);
    state.counters["rows"] = static_cast<double>(result->rows);
}

// The newest action's wall and the count of actions.
std::pair<std::int64_t, std::int64_t> measure(const fs::path& folder) {
    quib::Database::OpenOptions options;
    options.readOnly = true;
    options.create = false;
    quib::Database db =
        quib::Database::open((folder / quib::AppDatabase::fileName).string(), options);
    return {db.scalarInteger("SELECT MAX(atWall) FROM action"),
            db.scalarInteger("SELECT COUNT(*) FROM action")};
}

// `count` finished entries of a quarter of an hour each on the first project, written at
// `at` by this Mac's clock (the connection's skew puts them there).
void work(const std::shared_ptr<quib::AppDatabase>& app, std::int64_t at, int count) {
    quib::Database& db = app->writer();
    quib::MachineIdentity::setClockSkew(
        db, static_cast<double>(at - quib::systemNow().time_since_epoch().count()) / 1000);
    const quib::Uuid project =
        db.query("SELECT id FROM project ORDER BY rowid LIMIT 1").at(0).uuid("id");
    const quib::TimeEntryService entries(app);
    for (int i = 0; i < count; ++i) {
        const quib::Instant start = instantAt(at - (count - i) * 20 * 60'000);
        entries.add(project, std::nullopt, start, start + std::chrono::minutes(15),
                    std::string("Work ") + std::to_string(i), std::nullopt, instantAt(at));
    }
    quib::MachineIdentity::setClockSkew(db, 0);
}

// At the case's first run, outside the counted calls: only the cases that run pay for
// their set-up. The fold comes after the day's first write, as the due check does.
void prepare(FoldSource& source) {
    if (source.prepared) return;
    const auto [newest, actions] = measure(source.made);
    std::int64_t cut = newest - newest % dayMs + dayMs;
    source.kept = std::make_unique<FolderCopy>(source.made, "compaction-base-" + source.label);
    source.folder = source.kept->folder();
    auto app = openCopy(*source.kept);
    work(app, cut + 30 * 60'000, 1);
    if (source.later) {
        // An earlier fold, kept, then that day's work: the log then holds the snapshot and a
        // hundred entries. A fold waits until what is new is worth one, so the later fold
        // comes once that work is the fold's age old, as on a Mac of a few entries a day.
        auto earlier = quib::Compaction::compactIfDue(*app, instantAt(cut + hourMs), false);
        if (!earlier || !earlier->compacted()) {
            throw std::runtime_error(source.label + ": the earlier day did not fold");
        }
        work(app, cut + 12 * hourMs, 100);
        cut += (quib::Compaction::foldAgeDays + 1) * dayMs;
        work(app, cut + 30 * 60'000, 1);
    }
    source.now = cut + hourMs;
    source.actions = app->writer().scalarInteger("SELECT COUNT(*) FROM action");
    app.reset();
    std::fprintf(stderr, "%s: %lld actions, folded at %lld\n", source.label.c_str(),
                 static_cast<long long>(source.actions), static_cast<long long>(cut));
    source.prepared = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <200,000-entry data folder> <100,000-entry data folder> "
                     "[benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    sources[0] = {"200000", argv[1]};
    sources[1] = {"100000", argv[2]};
    for (const Source& source : sources) {
        if (!quib::bench::holdsDatabase(source.folder)) return 2;
    }
    benchmark::RegisterBenchmark("due-check/recorded/sync-off", dueCheckRecorded, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("due-check/recorded/sync-on", dueCheckRecorded, true)
        ->Unit(benchmark::kMicrosecond);
    for (int which = 0; which < 2; ++which) {
        benchmark::RegisterBenchmark(("read-log/" + sources[which].label).c_str(), readLogCase,
                                     which)
            ->Unit(benchmark::kMillisecond);
    }
    const char* fixed = getenv("QUIB_COMPACTION_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    folds.resize(4);
    for (std::size_t i = 0; i < folds.size(); ++i) {
        const Source& source = sources[i % 2];
        folds[i].later = i >= 2;
        folds[i].label = (folds[i].later ? "later-" : "first-") + source.label;
        folds[i].made = source.folder;
        auto* bench =
            benchmark::RegisterBenchmark(("fold/" + folds[i].label).c_str(), foldCase, &folds[i]);
        bench->Unit(benchmark::kMillisecond);
        if (iterations > 0) bench->Iterations(iterations);
    }
    const int failed = quib::bench::runBenchmarks(argc, argv, 3);
    folds.clear();
    return failed;
}
