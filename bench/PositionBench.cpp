// The reads a sync pass with nothing new makes of the log: this Mac's position per
// machine, then what a peer that holds all of it still lacks (nothing). Each iteration
// opens a fresh connection to a log of three machines (this Mac, another Mac, a folded
// snapshot's key), made here with five actions per entry, so the statements are prepared
// in the measured call, as in a sync pass's own process:
//   nothing-new/<entries>   position + sending, collected alone under callgrind
//
//   bench_PositionBench [benchmark flags]
//
// bench/position runs this. Target, in instructions (callgrind, collected only around the
// two calls): at most 0.3 M on 200,000 entries (about 1,000,000 actions), and flat: at
// most 1.1 times the count on 1,000 entries. The smoke form runs the 1,000 alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "BenchSupport.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"

namespace {

namespace fs = std::filesystem;

const std::string ownKey = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string otherKey = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string snapshotKey = "00000000-0000-4000-8000-00000000000F";

// A log file of `entries` entries' actions: four in five written here, the rest received,
// and a snapshot's inserts at the start; the fold left log_seq rows, and the log is joined.
fs::path makeLog(const fs::path& folder, std::int64_t entries) {
    quib::Database memory = quib::SchemaTemplate::freshSchemaDatabase();
    const std::int64_t actions = entries * 5;
    quib::writeTransaction(memory, [&] {
        quib::Statement insert = memory.prepare(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields) VALUES (?, ?, ?, 0, 'entry.update', NULL, 'time_entry', ?, 'update', "
            "'{\"note\":\"''n''\"}')");
        std::int64_t own = 0, other = 0, folded = 0;
        for (std::int64_t n = 0; n < actions; ++n) {
            const std::string* machine = &ownKey;
            std::int64_t seq = 0;
            if (n < actions / 50) {
                machine = &snapshotKey;
                seq = ++folded;
            } else if (n % 5 == 4) {
                machine = &otherKey;
                seq = ++other;
            } else {
                seq = ++own;
            }
            quib::Uuid::Bytes bytes{};
            for (int i = 0; i < 8; ++i) {
                bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
            }
            insert.bind(1, *machine).bind(2, seq).bind(3, n).bind(4, quib::Uuid(bytes));
            insert.run();
            insert.reset();
        }
        memory.execute("INSERT INTO log_seq(machine, lastSeq) VALUES (?, ?), (?, ?)",
                       {ownKey, own, snapshotKey, folded + 3});
        memory.execute("INSERT INTO log_join(id, joinedAt) VALUES (1, 'then')");
    });
    const fs::path file = folder / ("log-" + std::to_string(entries) + ".sqlite");
    quib::Database disk = quib::Database::open(file.string());
    memory.backupTo(disk);
    return file;
}

void nothingNew(benchmark::State& state) {
    const std::int64_t entries = state.range(0);
    const fs::path empty = fs::temp_directory_path() / "quib-position-empty";
    fs::create_directories(empty);
    quib::bench::FolderCopy folder(empty, "position");
    const fs::path file = makeLog(folder.root(), entries);
    // Under callgrind the making of the log is not even run instrumented.
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<quib::Database> db(quib::Database::open(file.string()));
        // The app's open has read the schema before any sync step runs; the statements
        // of the two calls are still prepared inside them.
        db->scalarInteger("SELECT COUNT(*) FROM sqlite_master");
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ActionSync::Position position = quib::ActionSync::position(*db);
        const std::vector<quib::ActionSync::Wire> wires =
            quib::ActionSync::sending(*db, position, std::nullopt);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        if (!wires.empty() || position.size() != 3) {
            state.SkipWithError("the log did not read as made");
            break;
        }
        db.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
}

}  // namespace

BENCHMARK(nothingNew)
    ->Name("nothing-new")
    ->Apply([](benchmark::internal::Benchmark* bench) {
        for (const int entries : quib::bench::sizes({1000, 200000}, {1000})) bench->Arg(entries);
    })
    ->Unit(benchmark::kMicrosecond);
