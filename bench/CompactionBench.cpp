// Compaction on the lists databases of bench_MakeListsDatabase, in process, each case on a
// copy of its own:
//   due-check/recorded/<sync>   the due check on a day whose try is recorded: what every
//                               later write of the day pays, sync off (the command line)
//                               and on (the pass)
//   read-log/<entries>          the decision's read of the whole log
//
//   bench_CompactionBench <200,000-entry data folder> <100,000-entry data folder> [flags]
//
// bench/compaction makes the folders and runs this. Targets, in callgrind instructions of
// one call (collected only around the call): the due check at most 0.1 M, readLog over the
// 200,000-entry database (about 1,000,000 actions) at most 3 G.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"
#include "services/DataServices.hpp"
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
        if (!fs::exists(source.folder / quib::AppDatabase::fileName)) {
            std::fprintf(stderr, "error: %s holds no database\n", source.folder.c_str());
            return 2;
        }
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
    return quib::bench::runBenchmarks(argc, argv, 3);
}
