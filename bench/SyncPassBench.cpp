// Whole sync passes of the list timings' databases through a shared folder, in process, on
// throwaway copies of kept data and sync folders:
//   empty/held/<entries>       a pass that finds nothing new, on the path object kept from the
//                              pass before (as the app keeps it), over four Macs' two weeks
//                              and a snapshot, all of it received already
//   empty/new/<days>/<entries> the same pass on a new path object each time, which reads
//                              each claim and chain batch once, over one or two weeks
//   receive/<wires>/<entries>  the first <wires> actions of three other Macs (in batches on
//                              the folder beside its snapshot) fetched and received in one pass
//                              of the 200,000-entry database, which sends nothing; the targets'
//                              counts (100,000 and 50,000) and a tenth of them, which callgrind
//                              gets through in minutes
// Under callgrind only the pass is collected: the copies, the opening of the database and
// the passes that prime a held path object are not.
//
//   bench_SyncPassBench <sync fixtures folder> [benchmark flags]
//
// The sync fixtures folder holds on-<days>-<entries> for 7 and 14 days and 1,000 and 200,000
// entries (bench_MakeListsDatabase --on-folder: the database after the passes that took in
// four Macs' days, its own log under the folder's snapshot, and that folder) and receiving
// (--receiving: the 200,000-entry database under a folder's snapshot, and that folder with
// the first 5,000, 10,000, 50,000 and 100,000 actions of three other Macs beside it,
// receive-<wires>); bench/sync-pass makes them. Every action of the fixtures lies in the
// past, so the passes run at the clock. Each case fails when its pass does other than its
// name says. QUIB_PASS_ITERATIONS=n runs each empty pass case exactly n times, so that a
// callgrind total divides into passes. Targets, in instructions: empty/held/200000 at most 3 M
// and at most 1.1 times empty/held/1000; receive/100000/200000 at most 4.5 G,
// receive/50000/200000 at most 1.1 times half that. The smoke form runs on on-1-1000 and a
// receiving folder of the 1,000 entries with receive-1000.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "ToolOpen.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "services/DataServices.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathSync.hpp"

namespace {

using namespace quib;
namespace fs = std::filesystem;

fs::path fixtures;

// With `clock`, the folder path reads the passes' clock, which moves a minute a pass as the
// app's runner passes: a folder read a moment ago is still racy to a pass that follows at once.
std::unique_ptr<FolderPath> openPath(const fs::path& folder, const fs::path& home,
                                     const Instant* clock = nullptr) {
    FolderPath::IO io = FolderPath::IO::live(folder);
    if (clock != nullptr) {
        io.now = [clock] {
            return std::chrono::duration<FolderPath::Date>(clock->time_since_epoch()).count();
        };
    }
    return std::make_unique<FolderPath>(folder, std::move(io), home);
}

// A database and a sync folder copied side by side, each removed at the end.
struct Copies {
    Copies(const fs::path& dataSource, const fs::path& syncSource, const char* label)
        : data(dataSource, label), sync(syncSource, label, bench::FolderCopy::Times::kept) {}
    bench::FolderCopy data;
    bench::FolderCopy sync;
};

// The kept copy of `entries`' database and the `days` folder after the passes that took the
// folder in.
struct Primed {
    fs::path data;
    fs::path sync;
};

Primed primed(int days, std::int64_t entries) {
    const fs::path kept = fixtures / ("on-" + std::to_string(days) + "-" + std::to_string(entries));
    if (!fs::is_directory(kept)) throw std::runtime_error("no fixture; bench/sync-pass makes it");
    return Primed{kept / "data", kept / "sync"};
}

void reportOutcome(benchmark::State& state, const PathSync::Outcome& outcome) {
    state.counters["received"] = static_cast<double>(outcome.received);
    state.counters["waiting"] = static_cast<double>(outcome.waiting);
    state.counters["sent"] = static_cast<double>(outcome.sent);
}

void emptyPass(benchmark::State& state, int days, bool held) {
    const std::int64_t entries = state.range(0);
    std::optional<Primed> made;
    try {
        made = primed(days, entries);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const Copies copies(made->data, made->sync, "sync-pass");
    auto app = quib::bench::openAsTheToolDoes(copies.data.folder());
    Instant now = systemNow();
    std::unique_ptr<FolderPath> kept = openPath(copies.sync.folder(), copies.sync.root(), &now);
    // The held object has run before, as the app's has: the first pass on a fresh connection
    // and object still writes what it learnt of the folder, the second lists again what the
    // first read within the hour of its date, the third is as every later.
    for (int pass = 0; pass < 3; ++pass) {
        now += std::chrono::seconds(60);
        PathSync::run(*app, *kept, now, false);
    }
    PathSync::Outcome outcome;
    for (auto _ : state) {
        now += std::chrono::seconds(60);
        std::unique_ptr<FolderPath> fresh;
        if (!held) fresh = openPath(copies.sync.folder(), copies.sync.root(), &now);
        FolderPath& path = held ? *kept : *fresh;
        CALLGRIND_TOGGLE_COLLECT;
        outcome = PathSync::run(*app, path, now, false);
        CALLGRIND_TOGGLE_COLLECT;
        if (outcome.received != 0 || outcome.waiting != 0 || outcome.sent != 0 ||
            outcome.behind) {
            state.SkipWithError("a pass over nothing new found something");
            break;
        }
    }
    reportOutcome(state, outcome);
}

void receivePass(benchmark::State& state) {
    const std::int64_t wires = state.range(0);
    const fs::path kept = fixtures / "receiving";
    const fs::path source = kept / ("receive-" + std::to_string(wires));
    if (!fs::is_directory(source)) {
        state.SkipWithError("no fixture; bench/sync-pass makes it");
        return;
    }
    PathSync::Outcome outcome;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Copies> copies(std::in_place, kept / "data", source, "sync-receive");
        auto app = quib::bench::openAsTheToolDoes(copies->data.folder());
        // The kept state last found the folder where it was made; this copy's state tells of
        // this copy's folder, as a pass there would leave it.
        app->writer().execute(
            "UPDATE path_state SET probed = pathId || '|' || ? WHERE probed IS NOT NULL",
            {copies->sync.folder().string()});
        auto path = openPath(copies->sync.folder(), copies->sync.root());
        const Instant now = systemNow();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        outcome = PathSync::run(*app, *path, now, false);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        path.reset();
        app.reset();
        copies.reset();
        // Only a group cut short by the end of the count may stay held.
        if (outcome.received + outcome.waiting != wires || outcome.waiting > 5 ||
            outcome.sent != 0 || outcome.behind) {
            state.SkipWithError("the pass did not receive the folder's actions alone");
            break;
        }
        state.ResumeTiming();
    }
    reportOutcome(state, outcome);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <sync fixtures folder> [benchmark flags]\n", argv[0]);
        return 2;
    }
    fixtures = argv[1];
    const char* fixed = getenv("QUIB_PASS_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    // The smoke form: a day of the four Macs over the 1,000 entries, and 1,000 wires into them.
    const bool smoke = bench::smokeForm();
    const std::vector<int> dayCounts = bench::sizes({7, 14}, {1});
    auto shape = [&](benchmark::internal::Benchmark* bench) {
        for (const int entries : bench::sizes({1000, 200000}, {1000})) bench->Arg(entries);
        bench->Unit(benchmark::kMicrosecond);
        if (iterations > 0) bench->Iterations(iterations);
    };
    shape(benchmark::RegisterBenchmark("empty/held", emptyPass, dayCounts.back(), true));
    for (const int days : dayCounts) {
        shape(benchmark::RegisterBenchmark(("empty/new/" + std::to_string(days)).c_str(), emptyPass,
                                           days, false));
    }
    auto* receive = benchmark::RegisterBenchmark("receive", receivePass);
    if (smoke) {
        receive->Args({1000, 1000});
    } else {
        receive->Args({100000, 200000})
            ->Args({50000, 200000})
            ->Args({10000, 200000})
            ->Args({5000, 200000});
    }
    receive->Iterations(1)->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv, 2);
}
