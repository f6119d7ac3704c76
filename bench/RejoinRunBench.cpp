// A rejoin on the databases bench_MakeListsDatabase --rejoin makes (the folded lists
// database, this Mac forgotten by another, with 2,000 own actions after the forget), for the
// five-year database and its tenth-size twin:
//   read-state/<entries>     the rejoin's read inside one read transaction
//   rows-read/<entries>      this Mac's rows, as the read takes them
//   scratch-rows/<entries>   the rows a fresh schema gets from replaying the whole log
//   run/<entries>            a whole rejoin with its safety copy, on a fresh copy each time
// Each reports the peak resident memory of the process during the call ("peak MB"), the
// high-water mark cleared just before it.
//
//   bench_RejoinRunBench <rejoin data folder> <tenth-size rejoin data folder> [flags]
//
// bench/rejoin runs this. Targets, in instructions (callgrind, collected only around the
// measured call): the read 4.5 G with at most 300 MB resident, the rows 1.5 G, the scratch
// replay 9 G, each within 1.1 times linear between the two; a whole rejoin 60 G, split into
// its read, plan, apply and follow-up receive, within 1.1 times linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "BenchSupport.hpp"
#include "ToolOpen.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "services/DataServices.hpp"
#include "sync/RejoinRead.hpp"
#include "sync/RejoinRows.hpp"
#include "sync/RejoinRun.hpp"

namespace {

namespace fs = std::filesystem;

struct Source {
    std::string label;
    fs::path folder;
};
Source sources[2];

// The process's resident high-water mark starts again from what is resident now.
void clearPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// One copy of a source, opened once, for the cases that only read.
struct Opened {
    std::unique_ptr<quib::bench::FolderCopy> copy;
    std::shared_ptr<quib::AppDatabase> app;
    std::string key;
    double skew = 0;
};

Opened& opened(int which) {
    static std::optional<Opened> kept[2];
    if (!kept[which]) {
        Opened made;
        made.copy = std::make_unique<quib::bench::FolderCopy>(sources[which].folder,
                                                              "rejoin-" + sources[which].label);
        made.app = quib::bench::openAsTheToolDoes(made.copy->folder());
        made.key = quib::MachineIdentity::machineOf(made.app->writer());
        made.skew = quib::MachineIdentity::clockSkewOf(made.app->writer());
        kept[which] = std::move(made);
    }
    return *kept[which];
}

std::optional<quib::Rejoin::Read> readOf(Opened& source) {
    quib::Database& db = source.app->writer();
    return source.app->read([&] {
        return quib::Rejoin::readState(db, source.key, quib::systemNow(), std::nullopt,
                                       source.skew);
    });
}

void readStateCase(benchmark::State& state, int which) {
    Opened& source = opened(which);
    double peak = 0;
    std::size_t actions = 0;
    for (auto _ : state) {
        clearPeak();
        CALLGRIND_TOGGLE_COLLECT;
        std::optional<quib::Rejoin::Read> read = readOf(source);
        CALLGRIND_TOGGLE_COLLECT;
        peak = peakMegabytes();
        if (!read) {
            state.SkipWithError("nothing to rejoin");
            break;
        }
        actions = read->log.size();
        state.PauseTiming();
        read.reset();
        state.ResumeTiming();
    }
    state.counters["actions"] = static_cast<double>(actions);
    state.counters["peak MB"] = peak;
}

void rowsReadCase(benchmark::State& state, int which) {
    Opened& source = opened(which);
    quib::Database& db = source.app->writer();
    double peak = 0;
    for (auto _ : state) {
        clearPeak();
        CALLGRIND_TOGGLE_COLLECT;
        quib::Rejoin::Rows rows = source.app->read([&] { return quib::Rejoin::Rows::read(db); });
        CALLGRIND_TOGGLE_COLLECT;
        peak = peakMegabytes();
        if (rows.rows.empty()) state.SkipWithError("no rows");
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.counters["peak MB"] = peak;
}

void scratchRowsCase(benchmark::State& state, int which) {
    Opened& source = opened(which);
    const std::optional<quib::Rejoin::Read> read = readOf(source);
    if (!read) {
        state.SkipWithError("nothing to rejoin");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        clearPeak();
        CALLGRIND_TOGGLE_COLLECT;
        quib::ActionSync::TableRows rows = quib::ActionSync::scratchRows(read->log);
        CALLGRIND_TOGGLE_COLLECT;
        peak = peakMegabytes();
        if (rows.empty()) state.SkipWithError("no rows");
        state.PauseTiming();
        rows = {};
        state.ResumeTiming();
    }
    state.counters["actions"] = static_cast<double>(read->log.size());
    state.counters["peak MB"] = peak;
}

void runCase(benchmark::State& state, int which) {
    double peak = 0;
    int reissued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<quib::bench::FolderCopy>(sources[which].folder,
                                                              "rejoin-run-" + sources[which].label);
        auto app = quib::bench::openAsTheToolDoes(copy->folder());
        const fs::path file = copy->folder() / quib::AppDatabase::fileName;
        state.ResumeTiming();
        clearPeak();
        CALLGRIND_TOGGLE_COLLECT;
        const quib::Rejoin::Result result =
            quib::Rejoin::run(*app, quib::systemNow(), file, quib::Rejoin::tries, std::nullopt);
        CALLGRIND_TOGGLE_COLLECT;
        peak = peakMegabytes();
        state.PauseTiming();
        app.reset();
        copy.reset();
        if (!result.rejoined) {
            state.SkipWithError(
                ("not rejoined: " + result.failure.value_or("nothing to rejoin")).c_str());
            break;
        }
        reissued = result.reissued;
        state.ResumeTiming();
    }
    state.counters["reissued"] = reissued;
    state.counters["peak MB"] = peak;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <rejoin data folder> <tenth-size rejoin data folder> "
                     "[benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    sources[0] = {"200000", argv[1]};
    sources[1] = {"20000", argv[2]};
    for (const Source& source : sources) {
        if (!quib::bench::holdsDatabase(source.folder)) return 2;
    }
    for (int which = 0; which < 2; ++which) {
        const std::string& label = sources[which].label;
        benchmark::RegisterBenchmark(("read-state/" + label).c_str(), readStateCase, which)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("rows-read/" + label).c_str(), rowsReadCase, which)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("scratch-rows/" + label).c_str(), scratchRowsCase, which)
            ->Unit(benchmark::kMillisecond);
        // A rejoin takes seconds and works on a fresh copy each time: once is enough.
        benchmark::RegisterBenchmark(("run/" + label).c_str(), runCase, which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return quib::bench::runBenchmarks(argc, argv, 3);
}
