// Receiving other Macs' actions into this Mac's log, in process, each iteration on a fresh
// copy of a kept data folder, opened as the tool opens it and joined to a shared log:
//   receive/<wires>/<entries>   the first <wires> wires of three other Macs (groups of one to
//                               five inserts and edits, one in a hundred concurrent with
//                               this Mac's) in one write transaction; the targets' counts
//                               (100,000 and 50,000) and a tenth of them, which callgrind
//                               gets through while the receive is far from its target
//   nothing/<entries>           a receive with no wires and an empty inbox, the first call
//                               on a fresh connection, so its statements are prepared in it
// Under callgrind only the receive is collected (its transaction's begin and commit with it
// for the first); the copy, the open and the reading of the wires are not.
//
//   bench_ReceiveBench <folder of 1,000 entries> <its wires>
//                      <folder of 200,000 entries> <its wires> [benchmark flags]
//
// bench/receive runs this on the list timings' databases, with the wires
// bench_MakeListsDatabase --receive-wires writes once for each. Targets, in instructions: a
// receive of 100,000 wires into 200,000 entries at most 3 G, at most 2.2 times 50,000
// wires' and 1.1 times the same into 1,000 entries; a receive of nothing at most 0.5 M. The
// smoke form receives 1,000 wires into the 1,000 entries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "ToolOpen.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/AppDatabase.hpp"
#include "services/DataServices.hpp"
#include "sync/ActionSyncReceive.hpp"

namespace {

namespace fs = std::filesystem;

struct Kept {
    fs::path folder;
    fs::path wires;
};
// By entries: 1,000 and 200,000.
std::optional<Kept> small;
std::optional<Kept> large;

const Kept& keptFor(std::int64_t entries) {
    return entries <= 1000 ? *small : *large;
}

std::vector<quib::ActionSync::Wire> readWires(const fs::path& file, std::int64_t count) {
    std::vector<quib::ActionSync::Wire> wires;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (static_cast<std::int64_t>(wires.size()) < count && std::getline(in, line)) {
        wires.push_back(quib::ActionSync::Wire::decode(line));
    }
    return wires;
}

void receiveWires(benchmark::State& state) {
    const std::int64_t count = state.range(0);
    const Kept& kept = keptFor(state.range(1));
    const std::vector<quib::ActionSync::Wire> wires = readWires(kept.wires, count);
    if (static_cast<std::int64_t>(wires.size()) < count) {
        state.SkipWithError("the wires file holds fewer wires than asked");
        return;
    }
    // A second after the newest wire: none is held for a clock running ahead.
    const quib::Instant now{quib::Milliseconds{wires.back().atWall + 1000}};
    std::int64_t applied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<quib::bench::FolderCopy> copy(std::in_place, kept.folder, "receive");
        std::shared_ptr<quib::AppDatabase> app = quib::bench::openAsTheToolDoes(copy->folder());
        quib::Database& db = app->writer();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ActionSync::Receipt receipt = app->write(
            [&] { return quib::ActionSync::receive(db, wires, now, nullptr, true, nullptr); });
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        applied = static_cast<std::int64_t>(receipt.applied.size());
        app.reset();
        copy.reset();
        // Only a group cut short by the end of the count may stay held.
        if (applied + receipt.waiting != count || receipt.waiting > 5) {
            state.SkipWithError("the receive did not apply the wires");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["applied"] = static_cast<double>(applied);
}

void receiveNothing(benchmark::State& state) {
    const Kept& kept = keptFor(state.range(0));
    quib::bench::FolderCopy copy(kept.folder, "receive-nothing");
    quib::bench::openAsTheToolDoes(copy.folder());
    const quib::Instant now{quib::Milliseconds{1714546800000}};
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<quib::AppDatabase> app = quib::bench::openAsTheToolDoes(copy.folder());
        quib::Database& db = app->writer();
        std::optional<quib::ActionSync::Receipt> receipt;
        app->write([&] {
            state.ResumeTiming();
            CALLGRIND_TOGGLE_COLLECT;
            receipt = quib::ActionSync::receive(db, {}, now, nullptr, true, nullptr);
            CALLGRIND_TOGGLE_COLLECT;
            state.PauseTiming();
        });
        if (*receipt != quib::ActionSync::Receipt{}) {
            state.SkipWithError("an empty receive reported something");
            break;
        }
        app.reset();
        state.ResumeTiming();
    }
}

}  // namespace

// The smoke form receives 1,000 wires into the 1,000 entries, and nothing there.
BENCHMARK(receiveWires)
    ->Name("receive")
    ->Apply([](benchmark::internal::Benchmark* bench) {
        if (quib::bench::smokeForm()) {
            bench->Args({1000, 1000});
            return;
        }
        bench->Args({100000, 200000})
            ->Args({50000, 200000})
            ->Args({100000, 1000})
            ->Args({10000, 200000})
            ->Args({5000, 200000})
            ->Args({10000, 1000});
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(receiveNothing)
    ->Name("nothing")
    ->Apply([](benchmark::internal::Benchmark* bench) {
        for (const int entries : quib::bench::sizes({1000, 200000}, {1000})) bench->Arg(entries);
    })
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <folder of 1,000 entries> <its wires> <folder of 200,000 "
                     "entries> <its wires> [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    small = Kept{argv[1], argv[2]};
    large = Kept{argv[3], argv[4]};
    return quib::bench::runBenchmarks(argc, argv, 5);
}
