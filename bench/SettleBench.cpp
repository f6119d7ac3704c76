// Settling merged logs made from a fixed seed, in process:
//   settle/mixed/N      the full settle of N actions from 4 machines, N/4 change groups over
//                       N/10 records, 2% of the groups written without the others' latest work
//   settle/oneMachine/N the same shape from one machine
//   clocks/N            causal clocks of N stamps over 4 machines
//   clocksSince/N       the same clocks read from a log of N actions in a database, each
//                       machine's seen text renewed every 64 of its actions
//   run/8               the causal run of 8 actions (the overlap finder's test)
//
//   bench_SettleBench [benchmark flags]
//
// bench/settle runs this. Targets, in instructions (callgrind, collected only around the
// call): settle/mixed/100000 at most 900 M, settle/oneMachine/100000 at most 180 M, each at
// most 2.2 times its 50,000; clocks/1000000 at most 1.2 G and 40 MB, at most 2.2 times
// clocks/500000; clocksSince/1000000 at most 2.2 times clocksSince/500000; run/8 at most
// 60 k. QUIB_SETTLE_ITERATIONS=n runs every case exactly n
// times, so that a callgrind total divides into calls. The smoke form settles 1,000 actions
// and reads the clocks of 10,000.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Transaction.hpp"
#include "tests/actionlog/SettleLogs.hpp"

namespace {

using namespace quib;

std::vector<LoggedAction> logOf(int actions, int machines) {
    testing::LogShape shape;
    shape.seed = 20260101;
    shape.machines = machines;
    shape.groups = actions / 4;
    shape.perGroup = 4;
    shape.records = std::max(2, actions / 10);
    shape.stale = machines > 1 ? 0.02 : 0.0;
    shape.varied = true;
    std::vector<LoggedAction> log = testing::generateLog(shape);
    // Splits and picks write two actions in a change; the case holds exactly its count.
    log.resize(std::min(log.size(), static_cast<std::size_t>(actions)));
    return log;
}

void settleCase(benchmark::State& state, int actions, int machines) {
    const std::vector<LoggedAction> log = logOf(actions, machines);
    Settle::Outcome outcome;
    for (auto _ : state) {
        std::vector<LoggedAction> copy = log;
        CALLGRIND_TOGGLE_COLLECT;
        outcome = Settle::settle(std::move(copy), Settle::Schema{});
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["actions"] = static_cast<double>(log.size());
    state.counters["limited"] = static_cast<double>(outcome.fields.size());
    state.counters["MB"] = 0;
}

// Stamps as the merge engine makes them: each machine's actions in turn, each naming what
// it had received of the others a little while before.
std::vector<Settle::Clocks::Stamp> stampsOf(int count) {
    const int machines = 4;
    std::vector<std::string> keys;
    for (int m = 0; m < machines; ++m) {
        keys.push_back(
            canonicalMachineKey("0000000" + std::to_string(m) + "-0000-4000-8000-000000000000"));
    }
    std::vector<std::int64_t> last(machines, 0);
    std::vector<Settle::Clocks::Stamp> stamps;
    stamps.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto m = static_cast<std::size_t>((i * 7 + i / 3) % machines);
        Settle::Clocks::Stamp stamp;
        stamp.machine = keys[m];
        stamp.seq = ++last[m];
        stamp.id = keys[m] + ":" + std::to_string(stamp.seq);
        for (std::size_t o = 0; o < static_cast<std::size_t>(machines); ++o) {
            if (o != m && last[o] > 2) stamp.seen.emplace_back(keys[o], last[o] - 2);
        }
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

void clocksCase(benchmark::State& state, int count) {
    const std::vector<Settle::Clocks::Stamp> stamps = stampsOf(count);
    std::size_t held = 0;
    for (auto _ : state) {
        // Large blocks are mapped apart from the heap; both count.
        const struct mallinfo2 start = mallinfo2();
        const std::size_t before = start.uordblks + start.hblkhd;
        CALLGRIND_TOGGLE_COLLECT;
        Settle::Clocks clocks = Settle::Clocks::build(stamps);
        CALLGRIND_TOGGLE_COLLECT;
        const struct mallinfo2 end = mallinfo2();
        held = end.uordblks + end.hblkhd - before;
        benchmark::DoNotOptimize(clocks);
    }
    state.counters["actions"] = static_cast<double>(count);
    state.counters["limited"] = 0;
    state.counters["MB"] = static_cast<double>(held) / 1e6;
}

// The stamps of stampsOf as rows of `action`; a machine states what it has seen only when
// it receives, so its seen text stands unchanged over runs of its actions.
Database logDatabase(int count) {
    Database db = SchemaTemplate::freshSchemaDatabase();
    const std::vector<Settle::Clocks::Stamp> stamps = stampsOf(count);
    std::map<std::string, std::string> seenText;
    std::map<std::string, int> sinceReceive;
    writeTransaction(db, [&] {
        Statement insert = db.prepare(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields, "
            "seen) VALUES (?, ?, ?, 0, 'project.edit', 'project', X'00', 'update', '{}', ?)");
        std::int64_t wall = 0;
        for (const Settle::Clocks::Stamp& stamp : stamps) {
            if (sinceReceive[stamp.machine]++ % 64 == 0) {
                std::string text = "{";
                for (const auto& [key, seq] : stamp.seen) {
                    if (text.size() > 1) text += ',';
                    text += "\"" + key + "\":" + std::to_string(seq);
                }
                seenText[stamp.machine] = text + "}";
            }
            insert.bind(1, stamp.machine).bind(2, stamp.seq).bind(3, ++wall);
            insert.bind(4, seenText[stamp.machine]);
            insert.run();
            insert.reset();
        }
    });
    return db;
}

void clocksSinceCase(benchmark::State& state, int count) {
    Database db = logDatabase(count);
    std::size_t rows = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        Settle::Clocks clocks = ActionSync::clocksSince(db, 0);
        CALLGRIND_TOGGLE_COLLECT;
        rows = clocks.rowCount();
        benchmark::DoNotOptimize(clocks);
    }
    state.counters["actions"] = static_cast<double>(rows);
    state.counters["limited"] = 0;
    state.counters["MB"] = 0;
}

void runCase(benchmark::State& state) {
    const std::vector<LoggedAction> log = logOf(8, 3);
    for (auto _ : state) {
        std::vector<LoggedAction> copy = log;
        CALLGRIND_TOGGLE_COLLECT;
        Settle::Causality causality = Settle::run(std::move(copy));
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(causality);
    }
    state.counters["actions"] = static_cast<double>(log.size());
    state.counters["limited"] = 0;
    state.counters["MB"] = 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* fixed = getenv("QUIB_SETTLE_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    auto shape = [&](benchmark::internal::Benchmark* bench) {
        bench->Unit(benchmark::kMillisecond);
        if (iterations > 0) bench->Iterations(iterations);
    };
    for (const int n : quib::bench::sizes({50000, 100000}, {1000})) {
        shape(benchmark::RegisterBenchmark(("settle/mixed/" + std::to_string(n)).c_str(),
                                           settleCase, n, 4));
        shape(benchmark::RegisterBenchmark(("settle/oneMachine/" + std::to_string(n)).c_str(),
                                           settleCase, n, 1));
    }
    for (const int n : quib::bench::sizes({500000, 1000000}, {10000})) {
        shape(benchmark::RegisterBenchmark(("clocks/" + std::to_string(n)).c_str(), clocksCase, n));
        shape(benchmark::RegisterBenchmark(("clocksSince/" + std::to_string(n)).c_str(),
                                           clocksSinceCase, n));
    }
    shape(benchmark::RegisterBenchmark("run/8", runCase));
    // Under callgrind the logs are made uncounted; the cases count their calls alone.
    return quib::bench::runBenchmarks(argc, argv, 1);
}
