// The pure pieces of a rejoin, on inputs made here (the read over a database, its rows and the
// scratch replay of the whole log wait for the rejoin's database fixture):
//   issuer/<wires>        issuing that many ordinary wires of two machines
//   issuer-large          one wire whose saw holds two 500 KB values, digested until it fits
//   chain-mode/<wires>    readChainMode over a folder of that many wires of three machines
//   stated/2000           gatherStated over 2,000 own edits of 500 time entries
//   rejoin-seen/2000      Settle::rejoinSeen for the same edits, reported apart
//
//   bench_RejoinBench [benchmark flags]
//
// bench/rejoin runs this. Targets, in instructions (callgrind, collected only around the
// measured call): the issuer 90 M for 10,000 wires and within 1.1 times linear of 1,000; the
// large wire 60 M; the chain mode 1.5 G over 100,000 wires and within 1.1 times linear of
// 10,000; the stated values 150 M.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/SchemaTemplate.hpp"
#include "sync/RejoinChainMode.hpp"
#include "sync/RejoinIssuer.hpp"
#include "sync/RejoinStated.hpp"
#include "sync/RejoinValues.hpp"

namespace {

// The cases treat ownKey as this Mac: the chain mode gets it as its own key, as the maker of the
// held head and as the machine that is behind, and all the stated edits carry it.
const std::string ownKey = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string otherKey = "BBBBBBBB-0000-4000-8000-000000000002";
const std::string thirdKey = "CCCCCCCC-0000-4000-8000-000000000003";
// Milliseconds, and the fixed point the made times hang on: the issuer starts its clock here, the
// chain mode's wires lie before it and the stated edits run from it onwards.
constexpr std::int64_t cut = 1'700'000'000'000;

// Builds the id from n alone, so the same n names the same record in a wire, a log and a row map,
// on every run. The bytes of n go lowest first into bytes 8 to 15: idOf(1) has 0x40 in byte 6,
// 0x81 in byte 8 and zeros elsewhere.
quib::Uuid idOf(std::int64_t n) {
    quib::Uuid::Bytes bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    // The version and variant bits of a random (version 4) UUID; byte 8 is patched after the loop
    // because the loop writes it too.
    bytes[6] = 0x40;
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return quib::Uuid(bytes);
}

// The values are SQL literals, so a text carries its own single quotes inside the string: n = 7
// gives 'note 7', quotes included.
std::string entryFields(std::int64_t n) {
    return quib::encodeFieldsJSON(
        {{"note", "'note " + std::to_string(n) + "'"}, {"updatedAt", "'2026-01-01 10:00:00.000'"}});
}

// Each action is a whole group by itself, with its own group name and groupEnd set, so none
// depends on a later one. Every third is the other machine's: n = 6 is otherKey's, having seen 6
// and 3, while n = 7 is ownKey's, having seen 7 and 3.
quib::Rejoin::Issuer::Action ordinary(std::int64_t n) {
    return quib::Rejoin::Issuer::Action{
        .machine = n % 3 == 0 ? otherKey : ownKey,
        .kind = "entry.edit",
        .group = "reissue:" + ownKey + ":" + std::to_string(n),
        .table = "time_entry",
        .target = idOf(n),
        .op = "update",
        .fields = entryFields(n),
        .background = false,
        .seen = quib::ActionSync::SeenMap{{ownKey, n}, {otherKey, n / 2}},
        .groupEnd = true,
        .origin = std::nullopt,
        .saw = quib::encodeFieldsJSON({{"note", "'old " + std::to_string(n) + "'"}})};
}

void issuer(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    std::vector<quib::Rejoin::Issuer::Action> actions;
    for (std::int64_t n = 0; n < count; ++n) actions.push_back(ordinary(n));
    // For a callgrind run started with instrumentation off, so that building the actions runs at
    // nearly full speed. Later calls of this function find it on already, which does no harm.
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        state.PauseTiming();
        // Issuing moves the actions out, so every iteration needs its own copies, and a new issuer
        // so that wires and sequence numbers start from nothing.
        std::vector<quib::Rejoin::Issuer::Action> copies = actions;
        quib::Rejoin::Issuer issue{.wires = {}, .seqs = {}, .atWall = cut, .atCount = 0};
        state.ResumeTiming();
        // The toggle flips the collecting state, so the two must stay paired with no exit between
        // them; an odd one would make callgrind count the set-up instead of the call.
        CALLGRIND_TOGGLE_COLLECT;
        for (auto& action : copies) issue.issue(std::move(action));
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(issue.wires.data());
    }
    state.counters["wires"] = static_cast<double>(count);
}

void issuerLarge(benchmark::State& state) {
    // With its quotes each value is 500,002 characters long, built once and copied into the action
    // while the timing is paused.
    const std::string saw =
        quib::encodeFieldsJSON({{"note", "'" + std::string(500'000, 'n') + "'"},
                                {"stretches", "'" + std::string(500'000, 's') + "'"}});
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        state.PauseTiming();
        quib::Rejoin::Issuer::Action action = ordinary(1);
        action.saw = saw;
        quib::Rejoin::Issuer issue{.wires = {}, .seqs = {}, .atWall = cut, .atCount = 0};
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        issue.issue(std::move(action));
        CALLGRIND_TOGGLE_COLLECT;
        if (issue.wires.size() != 1) state.SkipWithError("the wire was not issued");
    }
}

void chainMode(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    quib::Fetched fetched;
    std::vector<quib::LoggedAction> log;
    const std::vector<std::string> machines = {ownKey, otherKey, thirdKey};
    for (const std::string& machine : machines) {
        std::vector<quib::ActionSync::Wire> wires;
        // Integer division: a count of 10,000 gives 3,333 wires a machine, of which the log gets
        // the first 1,666, and behind names 833 for ownKey.
        for (std::int64_t seq = 1; seq <= count / 3; ++seq) {
            // Ten milliseconds apart and all before the cut as long as a machine has fewer than
            // 100,000 wires. The same seq has the same time on all three machines, so their
            // actions interleave.
            quib::ActionSync::Wire wire(quib::ActionSync::Wire::Values{
                .machine = machine,
                .seq = seq,
                .atWall = cut - 1'000'000 + seq * 10,
                .atCount = 0,
                .kind = "entry.edit",
                .group = machine + ":" + std::to_string(seq),
                .table = "time_entry",
                .target = idOf(seq),
                .op = "update",
                .fields = entryFields(seq),
                .seen = quib::ActionSync::SeenMap{{machine, seq - 1}},
                .groupEnd = true});
            // The log holds the first half of every machine's actions.
            if (seq <= count / 6) log.push_back(wire.loggedAction());
            // Moved only after the log has taken its action from the wire.
            wires.push_back(std::move(wire));
        }
        fetched.batches.push_back(quib::FetchedBatch{
            .name = "b", .key = machine, .batch = quib::Batch(machine, machine, std::move(wires))});
    }
    // The log was filled one machine after another, so it has to be put in order across machines
    // before it is read.
    quib::ActionSync::sortInLogOrder(log);
    quib::Compaction::Head held;
    held.key = "00000000-1A2B-43C4-8D5E-018BCFE56800";
    held.cut = cut;
    held.maker = ownKey;
    const std::map<std::string, quib::PathState::Behind> behind = {{ownKey, {count / 12, 0, {}}}};
    quib::Database db = quib::SchemaTemplate::freshSchemaDatabase();
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        auto read = quib::Rejoin::readChainMode(db, fetched, held, log, {ownKey}, {}, behind,
                                                quib::Instant(std::chrono::milliseconds(cut)));
        CALLGRIND_TOGGLE_COLLECT;
        // Without something to write back the call would have measured an early way out.
        if (!read || read->mode.writeBack.empty()) state.SkipWithError("nothing collected");
    }
    state.counters["wires"] = static_cast<double>(count);
}

// 2,000 edits of 500 entries, each having seen a value the other side no longer holds.
struct StatedFixture {
    std::vector<quib::LoggedAction> log;
    quib::Rejoin::RowMap theirs;
    std::map<std::string, quib::Rejoin::FieldTexts> saw;

    StatedFixture() {
        // For example n = 1203 is an update with seq 1204, on target idOf(203), having seen ownKey
        // up to 1203.
        for (std::int64_t n = 0; n < 2000; ++n) {
            quib::LoggedAction action;
            action.machine = ownKey;
            action.seq = n + 1;
            action.atWall = cut + n;
            action.kind = "entry.edit";
            action.table = "time_entry";
            action.target = idOf(n % 500);
            action.op = n < 500 ? "insert" : "update";
            action.fields = entryFields(n);
            action.seen = "{\"" + ownKey + "\":" + std::to_string(n) + "}";
            // Keyed by the action's id, which must be read before the action is moved into the
            // log. The text 'seen 1203' never equals the 'theirs' of the rows below.
            saw[action.id()] = {{"note", "'seen " + std::to_string(n) + "'"}};
            log.push_back(std::move(action));
        }
        for (std::int64_t n = 0; n < 500; ++n) {
            theirs[quib::ActionSync::Record{quib::LoggedTable::timeEntry, idOf(n)}] = {
                {"note", "'theirs'"}, {"projectId", "NULL"}};
        }
    }
};

void stated(benchmark::State& state) {
    StatedFixture fixture;
    quib::Rejoin::Selection work;
    // Pointers into the fixture's log, which must neither grow nor go away while the selection is
    // in use.
    for (const quib::LoggedAction& action : fixture.log) work.push_back(&action);
    const std::map<std::string, quib::Settle::Schema::Rules> cascade = {
        {"time_entry", {{"projectId", "project"}}}};
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        // New in each iteration, so the check for an empty result speaks of this call and not of
        // an earlier one.
        quib::Rejoin::Stated out;
        CALLGRIND_TOGGLE_COLLECT;
        quib::Rejoin::gatherStated(out, work, {}, fixture.theirs, fixture.saw, cascade);
        CALLGRIND_TOGGLE_COLLECT;
        if (out.empty()) state.SkipWithError("nothing stated");
    }
}

void rejoinSeen(benchmark::State& state) {
    StatedFixture fixture;
    const quib::Settle::Schema schema;
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        auto seen = quib::Settle::rejoinSeen(fixture.log, schema, std::nullopt);
        CALLGRIND_TOGGLE_COLLECT;
        // The result is freed after the second toggle, outside the collected instructions.
        benchmark::DoNotOptimize(seen.size());
    }
}

}  // namespace

// Two sizes ten times apart, so that the larger can be held against ten times the smaller.
BENCHMARK(issuer)->Name("issuer")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(issuerLarge)->Name("issuer-large")->Unit(benchmark::kMillisecond);
BENCHMARK(chainMode)->Name("chain-mode")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The 2000 here and below is only part of the name; the size is set by StatedFixture's loop, and
// the two must be changed together.
BENCHMARK(stated)->Name("stated/2000")->Unit(benchmark::kMillisecond);
BENCHMARK(rejoinSeen)->Name("rejoin-seen/2000")->Unit(benchmark::kMillisecond);
