// Whole sync passes of the list timings' databases through a shared folder, in process, on
// throwaway copies of kept data and sync folders:
//   empty/held/<entries>       a pass that finds nothing new, on the path object kept from the
//                              pass before (as the app keeps it), over four Macs' two weeks
//                              and a snapshot, all of it received already
//   empty/new/<days>/<entries> the same pass on a new path object each time, which reads
//                              each claim and chain batch once, over one or two weeks
//   receive/<wires>/<entries>  the first <wires> actions of three other Macs (the receive
//                              benchmark's wires, in batches on the folder) fetched and
//                              received in one pass of a database that joined before; the
//                              targets' counts (100,000 and 50,000) and a tenth of them,
//                              which callgrind gets through in minutes
// Under callgrind only the pass is collected: the copies, the opening of the database and
// the pass that primes a held path object are not.
//
//   bench_SyncPassBench <folder of 1,000 entries> <folder of 200,000 entries>
//                       <sync fixtures folder> [benchmark flags]
//
// The sync fixtures folder holds days-7 and days-14 (bench_MakeListsDatabase --folder-path)
// and receive-<wires> (--folder-receive, from the 200,000-entry database's wires). The
// first run that needs it makes primed-<days>-<entries> there: a copy of the database and
// of the folder after the pass that took in the folder's two weeks, kept so that later runs
// (and callgrind) start from it. QUIB_PASS_ITERATIONS=n runs each empty pass case exactly n
// times, so that a callgrind total divides into passes. bench/sync-pass makes the fixtures
// and runs this. Targets, in instructions: empty/held/200000 at most 3 M and at most 1.1
// times empty/held/1000; receive/100000/200000 at most 4.5 G, receive/50000/200000 at most
// 1.1 times half that.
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

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/Database.hpp"
#include "services/DataServices.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathSync.hpp"

namespace {

using namespace quib;
namespace fs = std::filesystem;

// By entries: 1,000 and 200,000.
fs::path smallData;
fs::path largeData;
fs::path fixtures;

const fs::path& dataFor(std::int64_t entries) {
    return entries <= 1000 ? smallData : largeData;
}

// Two weeks after the fixture's snapshot, when the newest batch on the folder is a day old.
const Instant passTime{Milliseconds{1796083200000 + 15LL * 86'400'000}};

std::shared_ptr<AppDatabase> openAsTheToolDoes(const fs::path& folder) {
    AppDatabase::OpenOptions options;
    options.directory = folder;
    options.strict = true;
    options.groupEndSteps = DataServices::groupEndSteps();
    options.dataSteps = DataServices::dataSteps();
    return AppDatabase::onDisk(options);
}

std::unique_ptr<FolderPath> openPath(const fs::path& folder, const fs::path& home) {
    return std::make_unique<FolderPath>(folder, FolderPath::IO::live(folder), home);
}

// A database and a sync folder copied side by side, each removed at the end.
struct Copies {
    Copies(const fs::path& dataSource, const fs::path& syncSource, const char* label)
        : data(dataSource, label), sync(syncSource, label) {}
    bench::FolderCopy data;
    bench::FolderCopy sync;
};

// A database that holds everything the folder's snapshot covers, as a Mac that folded the
// same history holds it, and has joined: the first pass receives the Macs' chains after it.
void holdWhatTheSnapshotCovers(AppDatabase& app, FolderPath& path) {
    const Fetched all = path.fetch({});
    if (!all.snapshot) throw std::runtime_error("the fixture holds no snapshot");
    const Compaction::Head& head = *all.snapshot;
    std::int64_t snapshotLast = 0;
    for (const FetchedBatch& batch : all.batches) {
        if (batch.key == head.key) snapshotLast = std::max(snapshotLast, batch.batch.last);
    }
    Database& db = app.writer();
    app.write([&] {
        db.execute("INSERT OR IGNORE INTO log_join(id, joinedAt) VALUES (1, ?)",
                   {storedInstantText(Instant{Milliseconds{head.cut}})});
        auto fold = [&](const std::string& machine, std::int64_t seq) {
            db.execute(
                "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?) "
                "ON CONFLICT(machine) DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq)",
                {machine, seq, head.cut});
        };
        for (const auto& [machine, seq] : head.covers) fold(machine, seq);
        fold(head.key, snapshotLast);
    });
}

// The kept copy of `entries`' database and the `days` folder after the pass that took the
// folder in; made by the first run that asks for it.
struct Primed {
    fs::path data;
    fs::path sync;
};

Primed primed(int days, std::int64_t entries) {
    const fs::path kept =
        fixtures / ("primed-" + std::to_string(days) + "-" + std::to_string(entries));
    Primed result{kept / "data", kept / "sync"};
    if (fs::is_directory(kept)) return result;
    const fs::path source = fixtures / ("days-" + std::to_string(days));
    if (!fs::is_directory(source)) throw std::runtime_error("no fixture; bench/sync-pass makes it");
    const fs::path partial = kept.string() + ".partial";
    fs::remove_all(partial);
    fs::create_directories(partial);
    fs::copy(dataFor(entries), partial / "data", fs::copy_options::recursive);
    fs::copy(source, partial / "sync", fs::copy_options::recursive);
    {
        auto app = openAsTheToolDoes(partial / "data");
        auto path = openPath(partial / "sync", partial);
        holdWhatTheSnapshotCovers(*app, *path);
        // The first pass takes the chains in; the second finds nothing and writes what the
        // first one learned of the folder.
        const PathSync::Outcome first = PathSync::run(*app, *path, passTime, false);
        const PathSync::Outcome second = PathSync::run(*app, *path, passTime, false);
        if (first.received == 0 || first.waiting != 0 || second.received != 0 ||
            second.waiting != 0) {
            throw std::runtime_error("the priming passes did not take the folder in");
        }
    }
    fs::rename(partial, kept);
    return result;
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
    auto app = openAsTheToolDoes(copies.data.folder());
    std::unique_ptr<FolderPath> kept = openPath(copies.sync.folder(), copies.sync.root());
    // The held object has run before, as the app's has: the first pass on a fresh connection
    // and object still writes what it learnt of the folder, the second one is as every later.
    Instant now = passTime;
    for (int pass = 0; pass < 2; ++pass) {
        now += std::chrono::seconds(60);
        PathSync::run(*app, *kept, now, false);
    }
    PathSync::Outcome outcome;
    for (auto _ : state) {
        now += std::chrono::seconds(60);
        std::unique_ptr<FolderPath> fresh;
        if (!held) fresh = openPath(copies.sync.folder(), copies.sync.root());
        FolderPath& path = held ? *kept : *fresh;
        CALLGRIND_TOGGLE_COLLECT;
        outcome = PathSync::run(*app, path, now, false);
        CALLGRIND_TOGGLE_COLLECT;
        if (outcome.received != 0 || outcome.waiting != 0 || outcome.behind) {
            state.SkipWithError("a pass over nothing new found something");
            break;
        }
    }
    reportOutcome(state, outcome);
}

void receivePass(benchmark::State& state) {
    const std::int64_t wires = state.range(0);
    const std::int64_t entries = state.range(1);
    const fs::path source = fixtures / ("receive-" + std::to_string(wires));
    if (!fs::is_directory(source)) {
        state.SkipWithError("no fixture; bench/sync-pass makes it");
        return;
    }
    PathSync::Outcome outcome;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Copies> copies(std::in_place, dataFor(entries), source, "sync-receive");
        auto app = openAsTheToolDoes(copies->data.folder());
        // A database that joined before: the pass receives, it does not join.
        app->writer().execute(
            "INSERT OR IGNORE INTO log_join(id, joinedAt) VALUES (1, '2024-05-01 07:00:00.000')");
        auto path = openPath(copies->sync.folder(), copies->sync.root());
        // A second after the newest wire: none is held for a clock running ahead.
        const Instant now{Milliseconds{
            app->writer().scalarInteger("SELECT COALESCE(MAX(atWall), 0) FROM action") +
            400LL * 86'400'000}};
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        outcome = PathSync::run(*app, *path, now, false);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        path.reset();
        app.reset();
        copies.reset();
        // Only a group cut short by the end of the count may stay held.
        if (outcome.received + outcome.waiting != wires || outcome.waiting > 5) {
            state.SkipWithError("the pass did not receive the folder's actions");
            break;
        }
        state.ResumeTiming();
    }
    reportOutcome(state, outcome);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <folder of 1,000 entries> <folder of 200,000 entries> <sync "
                     "fixtures folder> [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    smallData = argv[1];
    largeData = argv[2];
    fixtures = argv[3];
    const char* fixed = getenv("QUIB_PASS_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    auto shape = [&](benchmark::internal::Benchmark* bench) {
        bench->Arg(1000)->Arg(200000)->Unit(benchmark::kMicrosecond);
        if (iterations > 0) bench->Iterations(iterations);
    };
    shape(benchmark::RegisterBenchmark("empty/held", emptyPass, 14, true));
    for (int days : {7, 14}) {
        shape(benchmark::RegisterBenchmark(("empty/new/" + std::to_string(days)).c_str(), emptyPass,
                                           days, false));
    }
    benchmark::RegisterBenchmark("receive", receivePass)
        ->Args({100000, 200000})
        ->Args({50000, 200000})
        ->Args({10000, 200000})
        ->Args({5000, 200000})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return bench::runBenchmarks(argc, argv, 4);
}
