// The log's proof replay, in process: ActionReplay::replayDump (read the log, settle it,
// replay it into a fresh scratch schema, dump it) and ActionReplay::differences (the same
// beside the dump of the database), on copies of two databases of one machine that
// bench_MakeListsDatabase made: a full one (40,000 entries, about 200,000 actions) and one a
// tenth of its size. The link copies are redone as the tool's own replay does.
//
//   bench_ReplayBench <full data folder> <tenth data folder> [benchmark flags]
//
// bench/replay makes the folders and runs this. Target, in callgrind instructions of one
// call: replayDump of the full database at most 7.5 G, and at most 1.1 times the size ratio
// of the tenth's. Under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no,
// the set-up runs uninstrumented and the profile holds the calls alone.
// QUIB_REPLAY_ITERATIONS=n runs every case exactly n times.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "services/LinkCopies.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

struct Source {
    std::unique_ptr<FolderCopy> copy;
    std::unique_ptr<quib::Database> db;
    double actions = 0;
};

Source sources[2];

// The replay redoes the link copies, as the tool's own does.
quib::DataSteps replaySteps() {
    quib::DataSteps steps;
    steps.refreshLinkCopies = quib::LinkCopies::refreshLinkCopies;
    return steps;
}
const quib::DataSteps steps = replaySteps();

void replayDumpCase(benchmark::State& state, int which) {
    quib::Database& db = *sources[which].db;
    std::vector<std::string> lines;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        lines = quib::ActionReplay::replayDump(db, steps);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["actions"] = sources[which].actions;
    state.counters["lines"] = static_cast<double>(lines.size());
}

void differencesCase(benchmark::State& state, int which) {
    quib::Database& db = *sources[which].db;
    std::vector<std::string> lines;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        lines = quib::ActionReplay::differences(db, steps);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(lines);
    }
    if (!lines.empty()) state.SkipWithError("the replay differs from the database");
    state.counters["actions"] = sources[which].actions;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <full data folder> <tenth data folder> [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    const char* labels[2] = {"full", "tenth"};
    for (int i = 0; i < 2; ++i) {
        const fs::path source = argv[i + 1];
        if (!quib::bench::holdsDatabase(source)) return 2;
        sources[i].copy = std::make_unique<FolderCopy>(source, std::string("replay-") + labels[i]);
        quib::Database::OpenOptions options;
        options.readOnly = true;
        options.create = false;
        sources[i].db = std::make_unique<quib::Database>(quib::Database::open(
            (sources[i].copy->folder() / quib::AppDatabase::fileName).string(), options));
        sources[i].actions =
            static_cast<double>(sources[i].db->scalarInteger("SELECT count(*) FROM action"));
        std::fprintf(stderr, "%s: %.0f actions\n", labels[i], sources[i].actions);
    }
    // The schema template is made once per process, before any case.
    quib::SchemaTemplate::freshSchemaDatabase();

    const char* fixed = getenv("QUIB_REPLAY_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    auto shape = [&](benchmark::internal::Benchmark* bench) {
        bench->Unit(benchmark::kMillisecond);
        if (iterations > 0) bench->Iterations(iterations);
    };
    for (int i = 0; i < 2; ++i) {
        shape(benchmark::RegisterBenchmark((std::string("replayDump/") + labels[i]).c_str(),
                                           replayDumpCase, i));
        shape(benchmark::RegisterBenchmark((std::string("differences/") + labels[i]).c_str(),
                                           differencesCase, i));
    }

    if (const int failed = quib::bench::runBenchmarks(argc, argv, 3); failed != 0) {
        return failed;
    }
    for (Source& source : sources) {
        source.db.reset();
        source.copy.reset();
    }
    return 0;
}

// The proof replay of the switch: ActionReplay::differences on an older database (rows
// written before the action log) once its first writing command switched it, so that its
// log is mostly baselines: the five-year one (200,000 entries, about 220,000 baselines) and
// one a tenth of its size. bench/replay makes the two switched folders and names them in
// QUIB_REPLAY_SWITCHED_FULL and QUIB_REPLAY_SWITCHED_TENTH; without them these cases are not
// registered. Target, in callgrind instructions of one call: the full one at most 15 G, and
// at most 1.1 times the size ratio of the tenth's.
namespace {

struct SwitchedSource {
    const char* label;
    const char* variable;
    std::unique_ptr<FolderCopy> copy;
    std::unique_ptr<quib::Database> db;
    double actions = 0;
    double baselines = 0;
};

SwitchedSource switchedSources[2] = {{"switched-full", "QUIB_REPLAY_SWITCHED_FULL", {}, {}},
                                     {"switched-tenth", "QUIB_REPLAY_SWITCHED_TENTH", {}, {}}};

// Opened at the case's first run, outside the counted calls, and kept for the later runs.
quib::Database& switchedDatabase(SwitchedSource& source) {
    if (!source.db) {
        const fs::path folder = getenv(source.variable);
        if (!fs::exists(folder / quib::AppDatabase::fileName)) {
            throw std::runtime_error(folder.string() + " holds no database");
        }
        source.copy = std::make_unique<FolderCopy>(folder, std::string("replay-") + source.label);
        quib::Database::OpenOptions options;
        options.readOnly = true;
        options.create = false;
        source.db = std::make_unique<quib::Database>(quib::Database::open(
            (source.copy->folder() / quib::AppDatabase::fileName).string(), options));
        source.actions =
            static_cast<double>(source.db->scalarInteger("SELECT count(*) FROM action"));
        source.baselines = static_cast<double>(
            source.db->scalarInteger("SELECT count(*) FROM action WHERE kind LIKE '%.baseline'"));
        if (source.baselines == 0)
            throw std::runtime_error(folder.string() + " was never switched");
    }
    return *source.db;
}

void switchedDifferencesCase(benchmark::State& state, SwitchedSource* source) {
    quib::Database* db = nullptr;
    try {
        db = &switchedDatabase(*source);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    std::vector<std::string> lines;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        lines = quib::ActionReplay::differences(*db, steps);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(lines);
    }
    if (!lines.empty()) state.SkipWithError("the replay differs from the switched database");
    state.counters["actions"] = source->actions;
    state.counters["baselines"] = source->baselines;
    // These cases run first, and the CSV form takes its columns from the first run: the
    // other cases' "lines" must be among them.
    state.counters["lines"] = static_cast<double>(lines.size());
}

// Registered before main runs, like the library's own macros; the folders are known by then.
const bool switchedCasesRegistered = [] {
    const char* fixed = getenv("QUIB_REPLAY_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    for (SwitchedSource& source : switchedSources) {
        if (getenv(source.variable) == nullptr) continue;
        auto* bench = benchmark::RegisterBenchmark(
            (std::string("differences/") + source.label).c_str(), switchedDifferencesCase, &source);
        bench->Unit(benchmark::kMillisecond);
        if (iterations > 0) bench->Iterations(iterations);
    }
    return true;
}();

}  // namespace
