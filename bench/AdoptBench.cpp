// Adopting another Mac's snapshot of the lists databases of bench_MakeListsDatabase, in
// process, each call on a fresh copy of its own:
//   prepare/<entries>   the preparation before the receive's write: picking the held snapshot
//                       in one read and, when it is short enough to prepare, checking it
//                       against this database (a snapshot of years is left to the receive)
//   receive/<entries>   the receive that adopts it, prepared, in its write transaction (the
//                       transaction's begin and commit with it)
// The other Mac holds everything this one wrote and folds at the day after the newest
// action, under a key of its own; its snapshot's wires are what this Mac receives. This Mac
// made one entry at 00:30 of that day before they came, and receives them at 01:00. The
// snapshot holds nothing this Mac lacks, as after a day of ordinary passes: the receive
// switches the log's past to it and settles again only that entry. The copy, the open and,
// for the receive, its preparation are not counted, nor the scratch schema's template, which
// the set-up's build of the snapshot makes once for the process.
//
//   bench_AdoptBench <200,000-entry data folder> <100,000-entry data folder> [flags]
//
// bench/adopt makes the folders and runs this. Target, in callgrind instructions collected
// only around the calls: the preparation and the receive of the 200,000-entry database
// (about 1,000,000 actions) together at most 12 G, and at most 1.1 times twice the
// 100,000-entry one's. QUIB_ADOPT_ITERATIONS=n runs every case exactly n times.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "ToolOpen.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "services/DataServices.hpp"
#include "services/TimeEntryService.hpp"
#include "sync/ActionSyncAdopt.hpp"
#include "sync/ActionSyncReceive.hpp"
#include "sync/CompactionSnapshot.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

constexpr std::int64_t dayMs = 86'400'000;
constexpr std::int64_t hourMs = 3'600'000;
// The other Mac's key: it sorts before any key the made databases are bound to.
const std::string otherKey = "00000000-0000-4000-8000-0000000000A0";

quib::Instant instantAt(std::int64_t ms) {
    return quib::Instant(quib::Milliseconds(ms));
}

struct Source {
    std::string label;
    fs::path made;
    bool prepared = false;
    std::unique_ptr<FolderCopy> kept;           // this Mac, joined, with its work after the cut
    std::vector<quib::ActionSync::Wire> wires;  // the other Mac's snapshot
    std::string machine;                        // this Mac's key
    std::int64_t now = 0;
    std::int64_t actions = 0;
};
Source sources[2];

quib::Database openReadOnly(const fs::path& folder) {
    quib::Database::OpenOptions options;
    options.readOnly = true;
    options.create = false;
    return quib::Database::open((folder / quib::AppDatabase::fileName).string(), options);
}

// The newest action's wall and the count of actions.
std::pair<std::int64_t, std::int64_t> measure(const fs::path& folder) {
    quib::Database db = openReadOnly(folder);
    return {db.scalarInteger("SELECT MAX(atWall) FROM action"),
            db.scalarInteger("SELECT COUNT(*) FROM action")};
}

// One finished entry on the first project, written at `at` by this Mac's clock.
void work(const std::shared_ptr<quib::AppDatabase>& app, std::int64_t at) {
    quib::Database& db = app->writer();
    quib::MachineIdentity::setClockSkew(
        db, static_cast<double>(at - quib::systemNow().time_since_epoch().count()) / 1000);
    const quib::Uuid project =
        db.query("SELECT id FROM project ORDER BY rowid LIMIT 1").at(0).uuid("id");
    const quib::Instant start = instantAt(at - 20 * 60'000);
    quib::TimeEntryService(app).add(project, std::nullopt, start, start + std::chrono::minutes(15),
                                    std::string("Late work"), std::nullopt, instantAt(at));
    quib::MachineIdentity::setClockSkew(db, 0);
}

// At the case's first run, outside the counted calls: the other Mac's snapshot, built from
// the log before the cut as its fold builds it, and this Mac's joined copy with the day's
// first entry.
void prepare(Source& source) {
    if (source.prepared) return;
    const auto [newest, actions] = measure(source.made);
    const std::int64_t cut = newest - newest % dayMs + dayMs;
    source.kept = std::make_unique<FolderCopy>(source.made, "adopt-base-" + source.label);
    auto app = quib::bench::openAsTheToolDoes(source.kept->folder());
    quib::Database& db = app->writer();
    // A sync pass receives only into a joined database.
    db.execute(
        "INSERT OR IGNORE INTO log_join(id, joinedAt) VALUES (1, '2024-05-01 07:00:00.000')");
    source.machine = quib::MachineIdentity::machineOf(db);
    if (source.machine <= otherKey) throw std::runtime_error("this Mac's key sorts first");
    {
        quib::Compaction::Folded folded =
            app->read([&] { return quib::Compaction::readFolded(db, cut, otherKey); });
        quib::Compaction::Snapshot snapshot = quib::Compaction::buildSnapshot(
            std::move(folded.actions), cut, otherKey, folded.schema, {}, folded.stated);
        source.wires = std::move(snapshot.actions);
    }
    work(app, cut + 30 * 60'000);
    source.now = cut + hourMs;
    source.actions = actions;
    app.reset();
    std::fprintf(stderr, "%s: %lld actions, a snapshot of %zu wires at %lld\n",
                 source.label.c_str(), static_cast<long long>(actions), source.wires.size(),
                 static_cast<long long>(cut));
    source.prepared = true;
}

std::optional<quib::ActionSync::PreparedAdoption> prepareOn(quib::AppDatabase& app,
                                                            const Source& source) {
    return quib::ActionSync::prepareAdoption(app.writer(), source.wires, instantAt(source.now),
                                             true, nullptr, source.machine);
}

void prepareCase(benchmark::State& state, Source* source) {
    try {
        prepare(*source);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    // A snapshot short enough is prepared without a replay, as it matches this Mac; one of
    // years is left to the receive.
    const bool prepares = static_cast<std::int64_t>(source->wires.size()) <=
                        quib::ActionSync::preparedUpTo;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<FolderCopy>(source->kept->folder(), "adopt-" + source->label);
        auto app = quib::bench::openAsTheToolDoes(copy->folder());
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        auto prepared = prepareOn(*app, *source);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        const bool asExpected = prepares ? prepared && prepared->matching && !prepared->tail.empty()
                                       : !prepared;
        prepared.reset();
        app.reset();
        copy.reset();
        state.ResumeTiming();
        if (!asExpected) {
            state.SkipWithError(prepares ? "the matching snapshot was not prepared with this Mac's "
                                         "later work"
                                       : "a snapshot of years was prepared");
            break;
        }
    }
    state.counters["actions"] = static_cast<double>(source->actions);
    state.counters["wires"] = static_cast<double>(source->wires.size());
    state.counters["prepared"] = prepares ? 1 : 0;
}

void receiveCase(benchmark::State& state, Source* source) {
    try {
        prepare(*source);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    std::optional<quib::ActionSync::Receipt> receipt;
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<FolderCopy>(source->kept->folder(), "adopt-" + source->label);
        auto app = quib::bench::openAsTheToolDoes(copy->folder());
        quib::Database& db = app->writer();
        const auto prepared = prepareOn(*app, *source);
        const quib::Instant now = instantAt(source->now);
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        receipt = app->write([&] {
            return quib::ActionSync::receiveBody(db, source->wires, now, nullptr, true, nullptr,
                                                 prepared, {});
        });
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        app.reset();
        copy.reset();
        state.ResumeTiming();
        if (!receipt->rebuilt || receipt->applied.size() != source->wires.size() ||
            receipt->waiting != 0) {
            state.SkipWithError("the receive did not adopt the snapshot");
            break;
        }
    }
    if (!receipt) return;
    state.counters["actions"] = static_cast<double>(source->actions);
    state.counters["wires"] = static_cast<double>(source->wires.size());
    state.counters["kept"] = static_cast<double>(receipt->keptOwn);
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
    sources[0].made = argv[1];
    sources[1].made = argv[2];
    // Each case is named after its database's entries, so that smaller databases made for
    // a quicker count under callgrind say what they are.
    for (Source& source : sources) {
        if (!quib::bench::holdsDatabase(source.made)) return 2;
        source.label = std::to_string(
            openReadOnly(source.made).scalarInteger("SELECT COUNT(*) FROM time_entry"));
    }
    const char* fixed = getenv("QUIB_ADOPT_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    for (Source& source : sources) {
        auto* prepare =
            benchmark::RegisterBenchmark(("prepare/" + source.label).c_str(), prepareCase, &source);
        auto* receive =
            benchmark::RegisterBenchmark(("receive/" + source.label).c_str(), receiveCase, &source);
        for (auto* bench : {prepare, receive}) {
            bench->Unit(benchmark::kMillisecond);
            if (iterations > 0) bench->Iterations(iterations);
        }
    }
    const int failed = quib::bench::runBenchmarks(argc, argv, 3);
    for (Source& source : sources) source.kept.reset();
    return failed;
}
