// The first sync of a Mac that holds its own work through a path that already holds
// another Mac's log: the merged join, the safety copy of the database file included. This
// Mac's database holds 10,000 entries (each with its insert in the log); the path holds the
// other Mac's log of the given number of actions (a few companies and projects, then each
// entry inserted and edited four times). Both are made here, rows first, so the actions
// carry whole rows as the logging triggers write them. The smoke form joins 1,000 entries
// onto 5,000 actions.
//   merged-join/<path actions>   ActionSync::join, collected alone under callgrind
//
//   bench_JoinBench [benchmark flags]
//
// bench/join runs this. Target, in instructions (callgrind, collected only around the
// join): at most 15 G onto 100,000 actions, and linear: at most 2.2 times the count onto
// 50,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "sync/ActionSyncJoin.hpp"

namespace {

namespace fs = std::filesystem;
using quib::ActionSync::Wire;

const std::string ownKey = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string otherKey = "BBBBBBBB-0000-4000-8000-000000000002";
// This Mac's entries: in the smoke form, a tenth.
const std::int64_t ownEntries = quib::bench::smokeForm() ? 1'000 : 10'000;
// 2023-11-14 22:13:20 UTC: the logs run one action a second from here.
constexpr std::int64_t startWall = 1'700'000'000'000;

quib::Uuid madeId(std::uint8_t machine, std::uint8_t kind, std::int64_t n) {
    quib::Uuid::Bytes bytes{};
    bytes[0] = machine;
    bytes[1] = kind;
    bytes[6] = 0x40;  // a version 4 UUID of variant 8, as the services make them
    bytes[8] = 0x80;
    for (int i = 0; i < 6; ++i) {
        bytes[static_cast<std::size_t>(10 + i)] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return quib::Uuid(bytes);
}

std::string stamp(std::int64_t wall) {
    return std::get<std::string>(
        quib::columnValue(quib::Instant(std::chrono::milliseconds(wall))));
}

// Rows of `companies` companies, ten projects each, and `entries` entries spread over them,
// written quietly into `db`; ids tagged with `machine`.
void writeRows(quib::Database& db, std::uint8_t machine, std::int64_t companies,
               std::int64_t entries) {
    quib::ActionScope::quiet(db, quib::QuietReason::replaying, [&] {
        const std::string made = stamp(startWall);
        for (std::int64_t c = 0; c < companies; ++c) {
            db.execute(
                "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                "VALUES (?, ?, '#336699', 'EUR', ?, ?)",
                {quib::columnValue(madeId(machine, 1, c)), "Client " + std::to_string(c), made,
                 made});
            for (std::int64_t p = 0; p < 10; ++p) {
                db.execute(
                    "INSERT INTO project(id, companyId, name, billingType, createdAt, updatedAt) "
                    "VALUES (?, ?, ?, 'hourly', ?, ?)",
                    {quib::columnValue(madeId(machine, 2, c * 10 + p)),
                     quib::columnValue(madeId(machine, 1, c)), "Project " + std::to_string(p),
                     made, made});
            }
        }
        quib::Statement insert = db.prepare(
            "INSERT INTO time_entry(id, projectId, startedAt, endedAt, note, createdAt, "
            "updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (std::int64_t e = 0; e < entries; ++e) {
            const std::int64_t start = startWall + e * 3'600'000;
            insert.bind(1, quib::columnValue(madeId(machine, 4, e)))
                .bind(2, quib::columnValue(madeId(machine, 2, e % (companies * 10))))
                .bind(3, stamp(start))
                .bind(4, stamp(start + 1'800'000))
                .bind(5, "work " + std::to_string(e))
                .bind(6, stamp(start))
                .bind(7, stamp(start));
            insert.run();
            insert.reset();
        }
    });
}

// Insert wires of every row of `db` under `machine`, parents first, one a second from
// `wall` on.
std::vector<Wire> insertWires(quib::Database& db, const std::string& machine,
                              std::int64_t& seq, std::int64_t& wall) {
    std::vector<Wire> wires;
    for (quib::LoggedTable table : {quib::LoggedTable::company, quib::LoggedTable::project,
                                    quib::LoggedTable::timeEntry}) {
        const std::string noun(quib::tableNoun(table));
        for (const quib::Row& row : quib::Compaction::snapshotRowsSQL(db, table)) {
            ++seq;
            wires.emplace_back(Wire::Values{
                .machine = machine,
                .seq = seq,
                .atWall = wall += 1000,
                .kind = noun + ".create",
                .group = "g" + std::to_string(seq),
                .table = std::string(quib::tableName(table)),
                .target = row.uuid("id"),
                .op = "insert",
                .fields = row.text("fields"),
                .groupEnd = true,
            });
        }
    }
    return wires;
}

// The other Mac's log: 10 companies, 100 projects, and entries each inserted and then
// edited four times (note and updatedAt), `actions` in all.
std::vector<Wire> otherLog(std::int64_t actions) {
    const std::int64_t entries = (actions - 110) / 5;
    quib::Database scratch = quib::SchemaTemplate::freshSchemaDatabase();
    std::vector<Wire> wires;
    quib::writeTransaction(scratch, [&] {
        writeRows(scratch, 0xB0, 10, entries);
        std::int64_t seq = 0, wall = startWall;
        wires = insertWires(scratch, otherKey, seq, wall);
    });
    std::vector<Wire> edits;
    edits.reserve(static_cast<std::size_t>(entries * 4));
    std::int64_t seq = static_cast<std::int64_t>(wires.size());
    std::int64_t wall = wires.back().atWall;
    for (int round = 1; round <= 4; ++round) {
        for (std::int64_t e = 0; e < entries; ++e) {
            ++seq;
            wall += 1000;
            edits.emplace_back(Wire::Values{
                .machine = otherKey,
                .seq = seq,
                .atWall = wall,
                .kind = "entry.edit",
                .group = "g" + std::to_string(seq),
                .table = "time_entry",
                .target = madeId(0xB0, 4, e),
                .op = "update",
                .fields = quib::encodeFieldsJSON({{"note", "'edit " + std::to_string(round) + "'"},
                                                  {"updatedAt", "'" + stamp(wall) + "'"}}),
                .groupEnd = true,
            });
        }
    }
    wires.insert(wires.end(), edits.begin(), edits.end());
    return wires;
}

// This Mac's database file: 5 companies, 50 projects and its entries, each row with its
// insert action in the log; never joined.
fs::path makeOwn(const fs::path& folder) {
    quib::Database memory = quib::SchemaTemplate::freshSchemaDatabase();
    quib::writeTransaction(memory, [&] {
        writeRows(memory, 0xA0, 5, ownEntries);
        std::int64_t seq = 0, wall = startWall + 500;
        for (const Wire& wire : insertWires(memory, ownKey, seq, wall)) {
            memory.execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
                "fields, background, seen, version, groupEnd, origin, saw) VALUES (?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                wire.insertArguments());
        }
        memory.execute("INSERT INTO log_seen(machine, seq) VALUES (?, ?)", {ownKey, seq});
        memory.execute("INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)",
                       {ownKey, seq, wall});
    });
    const fs::path file = folder / "made.sqlite";
    quib::Database disk = quib::Database::open(file.string());
    memory.backupTo(disk);
    return file;
}

void mergedJoin(benchmark::State& state) {
    const std::int64_t actions = state.range(0);
    const fs::path empty = fs::temp_directory_path() / "quib-join-empty";
    fs::create_directories(empty);
    quib::bench::FolderCopy folder(empty, "join");
    const fs::path made = makeOwn(folder.root());
    const std::vector<Wire> path = otherLog(actions);
    // A day after the last action, so that nothing runs ahead of the join's clock.
    const quib::Instant now(std::chrono::milliseconds(path.back().atWall + 86'400'000));
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path work = folder.folder() / "work";
        fs::remove_all(work);
        fs::create_directories(work);
        const fs::path file = work / "quib.sqlite";
        fs::copy_file(made, file);
        std::optional<quib::Database> db(quib::Database::open(file.string()));
        quib::MachineIdentity::bindMachine(*db, ownKey);
        db->scalarInteger("SELECT COUNT(*) FROM sqlite_master");
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ActionSync::Joined joined =
            quib::ActionSync::join(*db, path, now, file, nullptr, nullptr);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        if (joined.way != quib::ActionSync::Joined::Way::merged ||
            joined.receipt.applied.size() != path.size() || joined.written < ownEntries) {
            state.SkipWithError("the join did not merge as made");
            break;
        }
        db.reset();
        state.ResumeTiming();
    }
    state.counters["path actions"] = static_cast<double>(actions);
}

}  // namespace

BENCHMARK(mergedJoin)
    ->Name("merged-join")
    ->Apply([](benchmark::internal::Benchmark* bench) {
        for (const int actions : quib::bench::sizes({50'000, 100'000}, {5'000}))
            bench->Arg(actions);
    })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
