// The cloud path over the emulated record store in memory, in process. Each case loads one of
// the folder path's fixtures (bench_MakeListsDatabase, kept in build/release/folder-path) into
// a new store through the cloud path's own send, uncounted, then counts:
//   pass/held/D      one run's position, fetch of nothing lacking and own listing of one Mac
//                    on the path object kept from the run before (the app's case), over four
//                    Macs' D days (7 or 14) and a snapshot: a change feed with nothing new;
//                    the stamps handed as a pass hands them after reading an unchanged
//                    row, a fresh copy each time under the same mark
//   pass/resumed/D   the same on a new path object resumed from the token, header, index
//                    rows and the answers beside them a database keeps after such a pass
//                    (each command's case), read from SQLite
//   state/D          beside the path: the pass's own read of its `path_state` row holding
//                    this Mac's stamps over D days, decoded from their stored JSON
//   relist/D         a new path object's full listing of the zone from the change feed
//   fetch/N          N actions of three other Macs fetched and decoded by a new path object
//                    (the listing and the payloads' fetch)
//   send/900000      one batch of nearly 900,000 bytes sent on a held path over two weeks
//   prune/2800       the 1,400 batches and 1,400 claims of one week deleted as a snapshot
//                    covering them allows
// The smoke form runs on days-1 and wires-2000 alone (send/longest, prune/400).
//
//   QUIB_FOLDER_FIXTURES=<folder> bench_CloudBench [benchmark flags]
//
// With QUIB_CLOUD_STORE_APART=1 callgrind leaves out every call of the store, so that a
// count without it less one with it is the store's share; each case also reports the CPU
// time its store calls took ("store ms"). QUIB_CLOUD_ITERATIONS=n runs every case exactly n
// times, so that a callgrind total divides into calls. bench/cloud makes the fixtures, runs
// this and prints the figures against their targets.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Batch.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/PathState.hpp"
#include "database/Database.hpp"
#include "services/DataServices.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/cloud/CloudNames.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace {

using namespace quib;
namespace fs = std::filesystem;

const std::string ownKey = "1A2B3C4D-0000-4000-8000-000000000001";
const std::string zoneName = "QuibActions-test-bench";
// Two weeks and a day after the fixtures' snapshot cut: every action is in the past.
const Instant benchNow = Instant(std::chrono::milliseconds(1796083200000)) + std::chrono::days(15);

// Whether a case is inside its counted section: only there does a store call leave the count.
bool counting = false;

void countOn() {
    counting = true;
    CALLGRIND_TOGGLE_COLLECT;
}

void countOff() {
    CALLGRIND_TOGGLE_COLLECT;
    counting = false;
}

bool storeApart() {
    const char* apart = getenv("QUIB_CLOUD_STORE_APART");
    return apart != nullptr && std::string(apart) == "1";
}

double threadSeconds() {
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) / 1e9;
}

// Every call of the store it wraps, timed, and left out of callgrind's count when apart.
class MeteredStore final : public CloudStore {
public:
    explicit MeteredStore(std::shared_ptr<CloudStore> inner)
        : inner_(std::move(inner)), apart_(storeApart()) {}

    double seconds = 0;

    CloudAccount accountStatus() override {
        return metered([&] { return inner_->accountStatus(); });
    }
    std::string userRecordName() override {
        return metered([&] { return inner_->userRecordName(); });
    }
    void saveZone(const std::string& name) override {
        metered([&] {
            inner_->saveZone(name);
            return 0;
        });
    }
    void deleteZone(const std::string& name) override {
        metered([&] {
            inner_->deleteZone(name);
            return 0;
        });
    }
    CloudChanges changes(const std::string& name, const std::optional<std::string>& since,
                         bool payloads) override {
        return metered([&] { return inner_->changes(name, since, payloads); });
    }
    CloudAnswers records(const std::vector<std::string>& names, const std::string& name) override {
        return metered([&] { return inner_->records(names, name); });
    }
    CloudAnswers records(const std::vector<std::string>& names, const std::string& name,
                         bool payloads) override {
        return metered([&] { return inner_->records(names, name, payloads); });
    }
    CloudAnswers save(const std::vector<CloudRecord>& records, const std::string& name,
                      bool atomically) override {
        return metered([&] { return inner_->save(records, name, atomically); });
    }
    CloudDeleteAnswers remove(const std::vector<std::string>& names,
                              const std::string& name) override {
        return metered([&] { return inner_->remove(names, name); });
    }

private:
    template <class F>
    std::invoke_result_t<F&> metered(F&& call) {
        struct Leave {
            MeteredStore& store;
            double began;
            bool apart;
            ~Leave() {
                if (apart) CALLGRIND_TOGGLE_COLLECT;
                store.seconds += threadSeconds() - began;
            }
        };
        const bool apart = apart_ && counting;
        if (apart) CALLGRIND_TOGGLE_COLLECT;
        Leave leave{*this, threadSeconds(), apart};
        return call();
    }

    std::shared_ptr<CloudStore> inner_;
    bool apart_;
};

fs::path fixture(const std::string& name) {
    const char* folder = getenv("QUIB_FOLDER_FIXTURES");
    return fs::path(folder != nullptr ? folder : "build/release/folder-path") / name;
}

// The fixtures' days and wires: in the smoke form a day and 2,000 wires.
const std::vector<int> dayCounts = quib::bench::sizes({7, 14}, {1});
const std::vector<int> wireCounts = quib::bench::sizes({50000, 100000}, {2000});
std::string daysFixture(int days) {
    return "days-" + std::to_string(days);
}
std::string wiresFixture(int wires) {
    return "wires-" + std::to_string(wires);
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every batch file of a folder fixture, decoded, by key folder and name.
std::vector<Batch> batchesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& key : fs::directory_iterator(folder)) {
        if (!key.is_directory()) continue;
        for (const auto& file : fs::directory_iterator(key.path())) {
            if (file.path().extension() == ".quibbatch") files.push_back(file.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Batch> batches;
    batches.reserve(files.size());
    for (const fs::path& file : files) batches.push_back(Batch::decode(fileText(file)));
    return batches;
}

// One store in memory and the handles and paths over it.
struct Zone {
    std::shared_ptr<EmulatedCloudStore::Backing> backing = EmulatedCloudStore::Backing::inMemory();
    std::size_t records = 0;

    std::shared_ptr<MeteredStore> handle() const {
        return std::make_shared<MeteredStore>(
            std::make_shared<EmulatedCloudStore>(backing, [] { return benchNow; }));
    }
    std::unique_ptr<CloudPath> path(std::shared_ptr<CloudStore> store) const {
        return std::make_unique<CloudPath>(
            std::move(store), zoneName, "development",
            ICloudAvailability::Answer{true, std::nullopt}, [] { return benchNow; }, "UTC");
    }
    // A path over that handle that has found the zone's path record, as a joined Mac's has.
    std::unique_ptr<CloudPath> identified(std::shared_ptr<CloudStore> store) const {
        std::unique_ptr<CloudPath> made = path(std::move(store));
        made->beginRun();
        made->identify(std::nullopt, {}, std::nullopt);
        made->endRun();
        return made;
    }
};

// The fixture's batches sent into a new zone as the Macs that wrote them would.
bool load(Zone& into, const fs::path& source) {
    if (!fs::is_directory(source)) return false;
    std::unique_ptr<CloudPath> sender = into.path(into.handle());
    sender->beginRun();
    sender->identify(std::nullopt, {}, std::nullopt);
    for (const Batch& batch : batchesOf(source)) {
        sender->send(batch);
        into.records += 2;
    }
    sender->endRun();
    return true;
}

// The named fixture loaded, or the case skipped with the reason.
bool loaded(benchmark::State& state, Zone& into, const std::string& name) {
    if (load(into, fixture(name))) return true;
    state.SkipWithError("no fixture; bench/cloud makes it");
    return false;
}

// One run as a sync pass reads: position, what is beyond it (nothing), this Mac's records.
// The cursor is handed over as the pass ends, unless the caller takes it itself. The own
// listing is handed back as the pass holds it, shared with the path.
OwnListing::Shared run(CloudPath& path, const ActionPath::Stamps& checked,
                       const ActionPath::StampsMark& mark, bool handOver = true) {
    path.beginRun();
    const ActionPath::Seqs position = path.position();
    const Fetched fetched = path.fetch(position);
    OwnListing::Shared own = path.own({ownKey}, checked, mark, {});
    if (handOver) path.cursor();
    path.endRun();
    benchmark::DoNotOptimize(fetched);
    return own;
}

void report(benchmark::State& state, const MeteredStore& store, const Zone& zone,
            std::int64_t runs) {
    state.counters["store ms"] = runs > 0 ? store.seconds * 1000.0 / double(runs) : 0.0;
    state.counters["records"] = static_cast<double>(zone.records);
    // Every case has every counter: the CSV form refuses one that only some cases have.
    if (!state.counters.contains("bytes")) state.counters["bytes"] = 0;
    if (!state.counters.contains("pruned")) state.counters["pruned"] = 0;
}

void passCase(benchmark::State& state, int days, bool held) {
    Zone zone;
    if (!loaded(state, zone, "days-" + std::to_string(days))) return;
    std::shared_ptr<MeteredStore> store = zone.handle();
    std::unique_ptr<CloudPath> kept = zone.identified(store);
    const ActionPath::Stamps checked = run(*kept, {}, std::nullopt, false)->stamps;
    // The mark the row holds over these stamps, as the pass before wrote it.
    const ActionPath::StampsMark mark = "5a1d0c2e9b7f4e3a8c6d1b0f2e4a6c8d";
    // The app's object has run such a pass before: the first one read this Mac's batches,
    // which changed the index, so only the pass after it finds the index as it stays. A
    // database holds what such a pass handed over: the rows, and the answers beside them.
    run(*kept, checked, mark, false);
    // The cursor as a database keeps it.
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory(DataServices::groupEndSteps());
    app->writer().execute("INSERT INTO path_state(id) VALUES (1)");
    PathCursorChange everything;
    everything.rebuilt = true;
    kept->withState([&](const CloudPath::State& s) {
        for (const auto& [name, row] : s.index) everything.upserted.push_back(row);
    });
    const std::optional<PathCursorChange> handed = kept->cursor();
    if (!handed || !handed->token || !handed->header) {
        state.SkipWithError("the path handed over no cursor");
        return;
    }
    everything.token = handed->token;
    everything.header = handed->header;
    everything.answers = handed->answers;
    if (!held && !everything.answers) {
        state.SkipWithError("the path handed over no answers");
        return;
    }
    app->write([&] { PathSync::writePathIndex(app->writer(), everything); });
    store->seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        OwnListing::Shared own;
        // Each pass decodes its stamps from the row anew (state/D counts that): never the
        // object the path was handed before. The copy before is freed and the allocator
        // tidied uncounted, or sorting its freed pieces would fall to the next large
        // allocation inside the count and grow with the stamps: that is the read's cost.
        state.PauseTiming();
        std::optional<ActionPath::Stamps> decoded(checked);
        state.ResumeTiming();
        if (held) {
            countOn();
            own = run(*kept, *decoded, mark);
            countOff();
        } else {
            std::unique_ptr<CloudPath> fresh = zone.path(store);
            countOn();
            fresh->resume(
                everything.token, everything.header,
                [&] { return app->read([&] { return PathSync::readPathIndex(app->writer()); }); },
                [&] {
                    return app->read([&] { return PathSync::readIndexAnswers(app->writer()); });
                });
            own = run(*fresh, *decoded, mark);
            countOff();
        }
        state.PauseTiming();
        decoded.reset();
        malloc_trim(0);
        state.ResumeTiming();
        ++runs;
        if (own->stamps.size() != checked.size()) state.SkipWithError("the run lost own records");
        benchmark::DoNotOptimize(own);
    }
    report(state, *store, zone, runs);
}

// The pass's read of its state row at the start of every pass, the stamps being those this
// Mac's own listing confirms over the fixture's days.
void stateCase(benchmark::State& state, int days) {
    Zone zone;
    if (!loaded(state, zone, "days-" + std::to_string(days))) return;
    std::shared_ptr<MeteredStore> store = zone.handle();
    std::unique_ptr<CloudPath> path = zone.identified(store);
    PathState stored;
    stored.pathId = "bench";
    stored.ownChecked = run(*path, {}, std::nullopt)->stamps;
    const std::shared_ptr<AppDatabase> app = AppDatabase::inMemory(DataServices::groupEndSteps());
    app->write([&] { writePathState(app->writer(), stored, true); });
    store->seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        // The record's freeing counts too: the pass lets it go as it ends.
        std::optional<PathState> read;
        countOn();
        read.emplace(app->read([&] { return PathState::read(app->writer()); }));
        countOff();
        ++runs;
        if (read->ownChecked != stored.ownChecked || !read->ownCheckedMark) {
            state.SkipWithError("the row did not read back");
        }
        benchmark::DoNotOptimize(*read);
        countOn();
        read.reset();
        countOff();
    }
    report(state, *store, zone, runs);
}

void relistCase(benchmark::State& state, int days) {
    Zone zone;
    if (!loaded(state, zone, "days-" + std::to_string(days))) return;
    std::shared_ptr<MeteredStore> store = zone.handle();
    std::int64_t runs = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        std::unique_ptr<CloudPath> fresh = zone.path(store);
        countOn();
        fresh->refresh(std::nullopt);
        countOff();
        rows = fresh->withState([](const CloudPath::State& s) { return s.index.size(); });
        ++runs;
    }
    // The path record besides the batches and claims.
    if (rows != zone.records + 1) state.SkipWithError("the relist missed records");
    report(state, *store, zone, runs);
}

void fetchCase(benchmark::State& state, int wires) {
    Zone zone;
    if (!loaded(state, zone, "wires-" + std::to_string(wires))) return;
    std::shared_ptr<MeteredStore> store = zone.handle();
    std::int64_t runs = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        std::unique_ptr<CloudPath> fresh = zone.path(store);
        countOn();
        fresh->beginRun();
        const Fetched fetched = fresh->fetch({});
        fresh->endRun();
        countOff();
        read = 0;
        for (const FetchedBatch& batch : fetched.batches) read += batch.batch.wires.size();
        ++runs;
        benchmark::DoNotOptimize(fetched);
    }
    if (read != static_cast<std::size_t>(wires)) state.SkipWithError("the zone did not read back");
    report(state, *store, zone, runs);
}

void sendCase(benchmark::State& state) {
    Zone zone;
    const std::string wiresName = wiresFixture(wireCounts.back());
    if (!load(zone, fixture(daysFixture(dayCounts.back()))) ||
        !fs::is_directory(fixture(wiresName))) {
        state.SkipWithError("no fixture; bench/cloud makes it");
        return;
    }
    // The longest batch one other Mac's wires cut into.
    std::vector<Batch> theirs = batchesOf(fixture(wiresName));
    const std::string machine = theirs.front().machine;
    std::vector<ActionSync::Wire> wires;
    for (const Batch& batch : theirs) {
        if (batch.machine != machine) continue;
        wires.insert(wires.end(), batch.wires.begin(), batch.wires.end());
    }
    std::sort(wires.begin(), wires.end(),
              [](const ActionSync::Wire& a, const ActionSync::Wire& b) { return a.seq < b.seq; });
    const Batch big = Batch::cut(wires, machine, machine, Batch::maxBytes).front();
    const std::string payloadName = *CloudNames::batchRecord(machine, big.name());
    const std::string claimName = CloudNames::claimRecord(machine, big.first);

    std::shared_ptr<MeteredStore> store = zone.handle();
    std::unique_ptr<CloudPath> kept = zone.identified(store);
    run(*kept, {}, std::nullopt);
    EmulatedCloudStore cleaner(zone.backing, [] { return benchNow; });
    store->seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        kept->beginRun();
        countOn();
        const PathState::Stamp stamp = kept->send(big);
        countOff();
        kept->endRun();
        ++runs;
        benchmark::DoNotOptimize(stamp);
        state.PauseTiming();
        cleaner.remove({payloadName, claimName}, zoneName);
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(big.encoded().size());
    report(state, *store, zone, runs);
}

void pruneCase(benchmark::State& state) {
    const fs::path source = fixture(daysFixture(dayCounts.front()));
    if (!fs::is_directory(source)) {
        state.SkipWithError("no fixture; bench/cloud makes it");
        return;
    }
    // The snapshot's head, made to cover every ordinary Mac's whole chain.
    std::optional<Compaction::Head> head;
    ActionPath::Seqs covers;
    for (const Batch& batch : batchesOf(source)) {
        if (Compaction::isSnapshotKey(batch.machine)) {
            head = Compaction::Head::fromWire(batch.wires.front());
        } else {
            covers[batch.machine] = std::max(covers[batch.machine], batch.last);
        }
    }
    if (!head) {
        state.SkipWithError("the fixture holds no snapshot");
        return;
    }
    head->covers = covers;
    std::int64_t pruned = 0;
    std::int64_t runs = 0;
    double storeSeconds = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Zone zone;
        load(zone, source);
        records = zone.records;
        std::shared_ptr<MeteredStore> store = zone.handle();
        std::unique_ptr<CloudPath> path = zone.identified(store);
        run(*path, {}, std::nullopt);
        store->seconds = 0;
        state.ResumeTiming();
        path->beginRun();
        countOn();
        pruned = path->prune(*head, {}, {});
        countOff();
        path->endRun();
        storeSeconds += store->seconds;
        ++runs;
    }
    // Everything but the snapshot's own batch and claim.
    if (pruned + 2 != static_cast<std::int64_t>(records)) {
        state.SkipWithError(
            ("pruned " + std::to_string(pruned) + " of " + std::to_string(records) + " records")
                .c_str());
    }
    state.counters["pruned"] = static_cast<double>(pruned);
    state.counters["store ms"] = runs > 0 ? storeSeconds * 1000.0 / double(runs) : 0.0;
    state.counters["records"] = static_cast<double>(records);
    state.counters["bytes"] = 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* fixed = getenv("QUIB_CLOUD_ITERATIONS");
    const auto iterations = fixed != nullptr ? std::atol(fixed) : 0;
    auto shape = [&](benchmark::internal::Benchmark* bench) {
        bench->Unit(benchmark::kMillisecond);
        if (iterations > 0) bench->Iterations(iterations);
    };
    for (const int days : dayCounts) {
        const std::string d = std::to_string(days);
        shape(benchmark::RegisterBenchmark(("pass/held/" + d).c_str(), passCase, days, true));
        shape(benchmark::RegisterBenchmark(("pass/resumed/" + d).c_str(), passCase, days, false));
        shape(benchmark::RegisterBenchmark(("state/" + d).c_str(), stateCase, days));
        shape(benchmark::RegisterBenchmark(("relist/" + d).c_str(), relistCase, days));
    }
    for (const int wires : wireCounts) {
        shape(benchmark::RegisterBenchmark(("fetch/" + std::to_string(wires)).c_str(), fetchCase,
                                           wires));
    }
    // Four Macs' 50 batches a day with their claims, over the first fixture's days.
    const std::string pruned = std::to_string(4 * 50 * 2 * dayCounts.front());
    shape(benchmark::RegisterBenchmark(quib::bench::smokeForm() ? "send/longest" : "send/900000",
                                       sendCase));
    shape(benchmark::RegisterBenchmark(("prune/" + pruned).c_str(), pruneCase));
    // Under callgrind the loading of the zones is made uncounted; the cases count their
    // calls alone.
    return quib::bench::runBenchmarks(argc, argv, 1);
}
