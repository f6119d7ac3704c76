// A daily fold in process: the due check `Compaction::compactIfDue` on the first write of a
// UTC day, on copies of two databases of one machine that bench_MakeListsDatabase made: the
// full one (200,000 entries, about a million actions) and one of half its size. "Today" is
// the day after the newest action; its first write, an entry at 00:30, comes first, so
// everything before today's midnight folds.
//
//   fold/first-<size>  a database that never folded: the safety copy, the decision, the
//                      build and the commit;
//   fold/later-<size>  one that folded the day before and now folds its snapshot with that
//                      day's work (a hundred entries).
//
// Every call folds a fresh copy of its database, made while the clock is stopped.
//
//   bench_CompactionBench <full data folder> <half data folder> [benchmark flags]
//
// bench/compaction makes the folders, runs this and splits each fold's instructions into
// its parts (decision, build, commit, safety copy) from callgrind's inclusive costs. Target:
// a daily fold of the full database at most 9 G, and at most 1.1 times twice the half one's.
// Under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no the set-up runs
// uninstrumented and the profile holds the folds alone.
// QUIB_COMPACTION_ITERATIONS=n runs every case exactly n times.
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
#include "database/SchemaTemplate.hpp"
#include "services/DataServices.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/CompactionEntry.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

constexpr std::int64_t dayMs = 86'400'000;
constexpr std::int64_t hourMs = 3'600'000;

std::shared_ptr<quib::AppDatabase> openFolder(const fs::path& folder) {
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.createIfMissing = false;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    return quib::AppDatabase::onDisk(options);
}

quib::Instant instantAt(std::int64_t ms) {
    return quib::Instant(quib::Milliseconds(ms));
}

struct Source {
    std::string label;
    fs::path made;
    bool later = false;
    bool prepared = false;
    fs::path folder;  // what each call folds a fresh copy of
    std::unique_ptr<FolderCopy> kept;
    std::int64_t now = 0;
    std::int64_t actions = 0;
};

std::vector<Source> sources;

void prepare(Source& source);

void foldCase(benchmark::State& state, Source* source) {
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
        auto app = openFolder(copy->folder());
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
void prepare(Source& source) {
    if (source.prepared) return;
    const auto [newest, actions] = measure(source.made);
    std::int64_t cut = newest - newest % dayMs + dayMs;
    source.kept = std::make_unique<FolderCopy>(source.made, "compaction-base-" + source.label);
    source.folder = source.kept->folder();
    auto app = openFolder(source.folder);
    work(app, cut + 30 * 60'000, 1);
    if (source.later) {
        // The fold of the day before, kept, then that day's work: the log then holds the
        // snapshot and a hundred entries.
        auto earlier = quib::Compaction::compactIfDue(*app, instantAt(cut + hourMs), false);
        if (!earlier || !earlier->compacted()) {
            throw std::runtime_error(source.label + ": the day before did not fold");
        }
        work(app, cut + 12 * hourMs, 100);
        cut += dayMs;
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
        std::fprintf(stderr, "usage: %s <full data folder> <half data folder> [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    for (int i = 1; i <= 2; ++i) {
        if (!fs::exists(fs::path(argv[i]) / quib::AppDatabase::fileName)) {
            std::fprintf(stderr, "error: %s holds no database\n", argv[i]);
            return 2;
        }
    }
    // The schema template is made once per process, before any case.
    quib::SchemaTemplate::freshSchemaDatabase();
    const char* labels[4] = {"first-full", "first-half", "later-full", "later-half"};
    sources.resize(4);
    for (std::size_t i = 0; i < 4; ++i) {
        sources[i].label = labels[i];
        sources[i].made = argv[1 + i % 2];
        sources[i].later = i >= 2;
    }

    const char* fixed = getenv("QUIB_COMPACTION_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    for (Source& source : sources) {
        auto* bench =
            benchmark::RegisterBenchmark(("fold/" + source.label).c_str(), foldCase, &source);
        bench->Unit(benchmark::kMillisecond);
        if (iterations > 0) bench->Iterations(iterations);
    }
    const int failed = quib::bench::runBenchmarks(argc, argv, 3);
    sources.clear();
    return failed;
}
