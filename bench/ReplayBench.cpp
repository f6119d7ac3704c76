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
        if (!fs::exists(source / quib::AppDatabase::fileName)) {
            std::fprintf(stderr, "error: %s holds no database\n", source.c_str());
            return 2;
        }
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

    // The folders are ours; the flags after them are the benchmark library's.
    std::vector<char*> rest{argv[0]};
    for (int i = 3; i < argc; ++i) rest.push_back(argv[i]);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    // Under callgrind the set-up is not counted; the cases count their calls alone.
    CALLGRIND_START_INSTRUMENTATION;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Source& source : sources) {
        source.db.reset();
        source.copy.reset();
    }
    return 0;
}
