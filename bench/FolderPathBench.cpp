// Reading a shared sync folder, in process, on throwaway copies of folders that
// bench_MakeListsDatabase wrote through the folder path's own send:
//   pass/warm/D     one run's position, fetch of nothing lacking and own listing of one Mac,
//                   the path object kept from the pass before (as the app keeps it), over
//                   four Macs' D days (7 or 14) and a snapshot
//   pass/cold/D     the same with a new path object, which reads each claim and chain batch
//   pass/daily/D    the kept path's pass a day after the last, when each key folder is listed
//                   in full whatever its stamps say, as it is once a day
//   fetch/N         N actions of three other Macs read and decoded: fetch with an empty
//                   lacking map, cold
//
//   QUIB_FOLDER_FIXTURES=<folder> bench_FolderPathBench [benchmark flags]
//
// The fixtures folder holds days-7, days-14, wires-50000 and wires-100000. bench/folder-path
// makes them and runs this. Each case reports its disk calls per pass (listings, stats,
// reads). Targets, in instructions (callgrind, collected only around the pass):
// pass/warm/14 at most 1.5 M and at most 1.1 times twice pass/warm/7; fetch/100000 at most
// 1.2 G and fetch/50000 at most 1.1 times half that. QUIB_FOLDER_ITERATIONS=n runs every
// case exactly n times, so that a callgrind total divides into calls. The smoke form runs on
// days-1 and wires-2000 alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "sync/FolderPath.hpp"

namespace {

using namespace quib;
namespace fs = std::filesystem;

// The Mac whose own files the pass lists.
const std::string ownKey = "1A2B3C4D-0000-4000-8000-000000000001";

fs::path fixture(const std::string& name) {
    const char* folder = getenv("QUIB_FOLDER_FIXTURES");
    return fs::path(folder != nullptr ? folder : "build/release/folder-path") / name;
}

// With `clock`, the path reads that clock, which the case moves a minute a pass as the app's
// runner passes: a folder read a moment ago is still racy to a pass that follows at once.
std::unique_ptr<FolderPath> open(const bench::FolderCopy& copy,
                                 const FolderPath::Date* clock = nullptr) {
    FolderPath::IO io = FolderPath::IO::live(copy.folder());
    if (clock != nullptr) io.now = [clock] { return *clock; };
    return std::make_unique<FolderPath>(copy.folder(), std::move(io), copy.root());
}

// One run as a sync pass reads: position, what is beyond it (nothing), this Mac's files.
ActionPath::Stamps pass(FolderPath& path, const ActionPath::Stamps& checked) {
    path.beginRun();
    const ActionPath::Seqs position = path.position();
    const Fetched fetched = path.fetch(position);
    const OwnListing::Shared own = path.own({ownKey}, checked, std::nullopt, {});
    path.endRun();
    benchmark::DoNotOptimize(fetched);
    return own->stamps;
}

void reportCalls(benchmark::State& state, const FolderPath::DiskCalls& calls) {
    state.counters["listings"] = calls.listings;
    state.counters["stats"] = calls.stats;
    state.counters["reads"] = calls.reads;
}

FolderPath::DiskCalls minus(const FolderPath::DiskCalls& a, const FolderPath::DiskCalls& b) {
    return {a.stats - b.stats, a.listings - b.listings, a.reads - b.reads};
}

enum class Kept { warm, cold, daily };

void passCase(benchmark::State& state, int days, Kept kept) {
    const bool warm = kept != Kept::cold;
    const fs::path source = fixture("days-" + std::to_string(days));
    if (!fs::is_directory(source)) {
        state.SkipWithError("no fixture; bench/folder-path makes it");
        return;
    }
    const bench::FolderCopy copy(source, "folder-path", bench::FolderCopy::Times::kept);
    FolderPath::Date clock = FolderPath::IO::live(copy.folder()).now();
    std::unique_ptr<FolderPath> held = open(copy, &clock);
    // The kept object has run before, as the app's has, a minute a pass: the second pass lists
    // again what the first read within the hour of its date, and the third is as every later.
    ActionPath::Stamps checked = pass(*held, {});
    for (int again = 0; again < 2; ++again) {
        clock += 60;
        checked = pass(*held, checked);
    }
    FolderPath::DiskCalls calls;
    for (auto _ : state) {
        clock += kept == Kept::daily ? 86400 : 60;
        std::unique_ptr<FolderPath> fresh;
        if (!warm) fresh = open(copy, &clock);
        FolderPath& path = warm ? *held : *fresh;
        const FolderPath::DiskCalls before = path.diskCalls();
        CALLGRIND_TOGGLE_COLLECT;
        const ActionPath::Stamps stamps = pass(path, checked);
        CALLGRIND_TOGGLE_COLLECT;
        calls = minus(path.diskCalls(), before);
        benchmark::DoNotOptimize(stamps);
    }
    reportCalls(state, calls);
}

void fetchCase(benchmark::State& state, int wires) {
    const fs::path source = fixture("wires-" + std::to_string(wires));
    if (!fs::is_directory(source)) {
        state.SkipWithError("no fixture; bench/folder-path makes it");
        return;
    }
    const bench::FolderCopy copy(source, "folder-path", bench::FolderCopy::Times::kept);
    std::size_t read = 0;
    FolderPath::DiskCalls calls;
    for (auto _ : state) {
        std::unique_ptr<FolderPath> path = open(copy);
        CALLGRIND_TOGGLE_COLLECT;
        const Fetched fetched = path->fetch({});
        CALLGRIND_TOGGLE_COLLECT;
        read = 0;
        for (const FetchedBatch& batch : fetched.batches) read += batch.batch.wires.size();
        calls = path->diskCalls();
        benchmark::DoNotOptimize(fetched);
    }
    if (read != static_cast<std::size_t>(wires)) {
        state.SkipWithError("the fixture did not read back whole");
    }
    reportCalls(state, calls);
}

}  // namespace

int main(int argc, char** argv) {
    const char* fixed = getenv("QUIB_FOLDER_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    auto shape = [&](benchmark::internal::Benchmark* bench) {
        bench->Unit(benchmark::kMillisecond);
        if (iterations > 0) bench->Iterations(iterations);
    };
    // In the smoke form, days-1 and wires-2000.
    for (const int days : quib::bench::sizes({7, 14}, {1})) {
        shape(benchmark::RegisterBenchmark(("pass/warm/" + std::to_string(days)).c_str(), passCase,
                                           days, Kept::warm));
        shape(benchmark::RegisterBenchmark(("pass/cold/" + std::to_string(days)).c_str(), passCase,
                                           days, Kept::cold));
        shape(benchmark::RegisterBenchmark(("pass/daily/" + std::to_string(days)).c_str(),
                                           passCase, days, Kept::daily));
    }
    for (const int wires : quib::bench::sizes({50000, 100000}, {2000})) {
        shape(benchmark::RegisterBenchmark(("fetch/" + std::to_string(wires)).c_str(), fetchCase,
                                           wires));
    }
    // Under callgrind the copies and the priming pass are made uncounted; the cases count
    // their passes alone.
    return quib::bench::runBenchmarks(argc, argv, 1);
}
