// The row sync's store, in process, on a copy of a data folder (the 1,000-entry or the
// five-year database of bench/lists):
//
//   bench_RowSyncBench <data folder> [benchmark flags]
//
// Cases, each counted alone by bench/rowsync under callgrind (only the timed call collects):
//   first/10000, first/5000  `SyncStore::apply` of a first fetch into an empty database of its
//                            own: 50 companies, 500 projects, 2,000 to-dos and 7,450 entries, or
//                            half of each; the data folder is not used
//   changed/100              `apply` of 100 entries another Mac edited (a newer time, a new note)
//   markAllPending           every synced row queued, from an empty queue
//   resetCloudState          the same through the start over
//   recordForUpload/1000     the record of 1,000 entries, the column caches warm
//   contract                 a whole contract run, every check, over the store in memory
//                            without pauses; the data folder is not used
// At exit each case's calls and units (records, rows) go to standard error as
// "calls <case> <calls> <units per call>", so instructions per unit can be worked out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/SyncRecordType.hpp"
#include "services/DataServices.hpp"
#include "support/Uuid.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"
#include "sync/contract/CloudContract.hpp"
#include "sync/rowsync/SyncStore.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

// What the closing report needs for one case. `calls` adds up over the iterations, while `units`
// is overwritten with the size of a single call, so the work behind a callgrind total is calls
// times units.
struct Tally {
    long calls = 0;
    long units = 0;
};
// Keyed by case name and filled through operator[], so a case left out by a benchmark filter gets
// no entry and no line at the end. The keys are typed apart from the names given to
// RegisterBenchmark; rename both together or the report will not match the case.
std::map<std::string, Tally> tallies;

// What the cases over the copied data folder share. They run one after another on the same open
// database, so what `changed` writes and what the queue cases leave pending is still there for the
// next case.
struct Setting {
    std::shared_ptr<quib::AppDatabase> app;
    std::vector<std::string> entryNames;  // 1,000 entries spread over the whole database
    // Rows that a full queueing must produce; `queueCase` compares the queue with it. It is
    // counted once in `prepare`, so it holds just as long as no case adds or removes synced rows.
    long syncedRows = 0;
    // Read once, so that times derived from it differ by known steps and not by how long a case
    // ran.
    quib::Instant now;
};
// Points at a local of `main` and is set before the benchmarks run, because the benchmark
// functions take nothing but the state.
Setting* setting = nullptr;

// An empty folder of its own for one database, removed at the end.
class EmptyFolder {
public:
    EmptyFolder() {
        // mkdtemp writes the chosen name over the X characters in place, so the pattern has to be
        // a mutable string that ends in six of them.
        std::string pattern = (fs::temp_directory_path() / "quib-rowsync-empty-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        root_ = pattern;
    }
    ~EmptyFolder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the process.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Two copies would name the same folder, and the first one destroyed would delete it under the
    // other.
    EmptyFolder(const EmptyFolder&) = delete;
    EmptyFolder& operator=(const EmptyFolder&) = delete;
    const fs::path& path() const { return root_; }

private:
    fs::path root_;
};

// `create` is false for the copied data folder, which should already hold a database, and true for
// the first-fetch cases, whose folder starts out empty.
std::shared_ptr<quib::AppDatabase> open(const fs::path& folder, bool create) {
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.createIfMissing = create;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    return quib::AppDatabase::onDisk(options);
}

long scalar(quib::AppDatabase& app, const std::string& sql) {
    return static_cast<long>(app.read([&] { return app.writer().scalarInteger(sql); }));
}

// Gives record names in the form `recordForUpload` takes, not raw ids. Table and filter are pasted
// into the SQL, so pass literals, and the table needs a `startedAt` column. The time order is what
// lets `prepare` spread its choice by stepping through the list.
std::vector<std::string> names(quib::AppDatabase& app, const std::string& table,
                               const std::string& filter) {
    return app.read([&] {
        std::vector<std::string> out;
        for (const auto& row :
             app.writer().query("SELECT " + quib::syncRecordNameSQL("id") + " AS name FROM " +
                                table + " WHERE " + filter + " ORDER BY startedAt")) {
            out.push_back(row.text("name"));
        }
        return out;
    });
}

Setting prepare(const fs::path& folder) {
    Setting out;
    out.app = open(folder, false);
    out.now = quib::toInstant(std::chrono::system_clock::now());
    const auto all = names(*out.app, "time_entry", "NOT linkCopy");
    // Whole-number division, held at 1 or more so that the loop below advances even with fewer
    // than 1,000 entries. With 7,450 entries the step is 7 and the thousandth name is at index
    // 6,993; with 300 the step is 1 and all 300 are taken.
    const std::size_t step = std::max<std::size_t>(1, all.size() / 1000);
    for (std::size_t i = 0; i < all.size() && out.entryNames.size() < 1000; i += step) {
        out.entryNames.push_back(all[i]);
    }
    // Link copies are left out here as in the name list above. If the set of synced tables
    // changes, this sum must follow, or the check in `queueCase` fails.
    out.syncedRows =
        scalar(*out.app,
               "SELECT (SELECT COUNT(*) FROM company) + (SELECT COUNT(*) FROM project) "
               "+ (SELECT COUNT(*) FROM plan_item) + (SELECT COUNT(*) FROM "
               "time_entry WHERE NOT linkCopy) + (SELECT COUNT(*) FROM "
               "repository_link)");
    return out;
}

// The records another Mac's first sync leaves in the store: `scale` 2 is the full shape.
std::vector<quib::SyncRecord> firstFetch(int scale, quib::Instant now) {
    const int companies = 25 * scale;
    const int projects = 250 * scale;
    const int todos = 1000 * scale;
    const int entries = 3725 * scale;
    auto source = quib::AppDatabase::inMemory();
    quib::Database& db = source->writer();
    auto blob = [](const quib::Uuid& id) {
        return quib::Blob(id.bytes().begin(), id.bytes().end());
    };
    std::vector<quib::Uuid> companyIds, projectIds, todoIds;
    source->write([&] {
        const std::string at = "2025-01-01 00:00:00.000";
        // Parents go in before their children: each later loop picks its parent by a remainder
        // over the full count, so the id list it indexes must already be complete.
        for (int c = 0; c < companies; ++c) {
            companyIds.push_back(quib::Uuid::random());
            db.execute(
                "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
                "VALUES (?, ?, '#336699', 'EUR', ?, ?)",
                {blob(companyIds.back()), "Client " + std::to_string(c), at, at});
        }
        for (int p = 0; p < projects; ++p) {
            projectIds.push_back(quib::Uuid::random());
            db.execute(
                "INSERT INTO project(id, companyId, name, billingType, rateMinor, createdAt, "
                "updatedAt) VALUES (?, ?, ?, 'hourly', 9000, ?, ?)",
                {blob(projectIds.back()), blob(companyIds[static_cast<std::size_t>(p % companies)]),
                 "Project " + std::to_string(p), at, at});
        }
        for (int t = 0; t < todos; ++t) {
            todoIds.push_back(quib::Uuid::random());
            db.execute(
                "INSERT INTO plan_item(id, projectId, title, plannedDay, createdAt, updatedAt) "
                "VALUES (?, ?, ?, '2025-01-01', ?, ?)",
                {blob(todoIds.back()), blob(projectIds[static_cast<std::size_t>(t % projects)]),
                 "To-do " + std::to_string(t), at, at});
        }
        for (int e = 0; e < entries; ++e) {
            // The project is taken through the to-do, by the same remainder that placed the to-do,
            // so both references agree. At scale 2, entry 2,750 gets to-do 750 and project 250,
            // and to-do 750 was itself inserted under project 250.
            const std::size_t todo = static_cast<std::size_t>(e % todos);
            const std::size_t project = todo % static_cast<std::size_t>(projects);
            // Starts are 45 minutes apart and each entry lasts 30, so no two entries overlap.
            const quib::Instant start =
                quib::fromUnixSeconds(1'735'689'600) + std::chrono::minutes(45) * e;
            const std::string begins = quib::storedInstantText(start);
            const std::string ends = quib::storedInstantText(start + std::chrono::minutes(30));
            db.execute(
                "INSERT INTO time_entry(id, projectId, planItemId, startedAt, endedAt, note, "
                "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {blob(quib::Uuid::random()), blob(projectIds[project]), blob(todoIds[todo]), begins,
                 ends, "Worked on item " + std::to_string(e), begins, ends});
        }
    });
    const quib::SyncStore store(source);
    std::vector<quib::SyncRecord> records;
    for (const auto& change : store.pendingChanges()) {
        auto record = store.recordForUpload(change.type, change.recordName);
        if (!record) continue;
        // An uploaded record has no server side to it yet; the tag and the modification time make
        // it look like one that was fetched.
        record->changeTag = "1-" + change.recordName;
        record->modified = now;
        records.push_back(std::move(*record));
    }
    return records;
}

// Each iteration applies the same records to a database newly made in its own folder, so no call
// finds rows left by the one before. Making the records and the database stays outside the timing.
void firstCase(benchmark::State& state, int scale, const std::string& name) {
    const auto records = firstFetch(scale, setting->now);
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<EmptyFolder>();
        auto target = open(folder->path(), true);
        const quib::SyncStore store(target);
        state.ResumeTiming();
        // The macro flips callgrind's collecting on and off, so it must be passed in pairs;
        // leaving between the two would invert what is counted from then on. It sits inside the
        // resumed timing so that the library's pause and resume are not counted.
        CALLGRIND_TOGGLE_COLLECT;
        const auto result = store.apply(records, {});
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        // SkipWithError marks the case as failed but does not leave a range-for loop, so the rest
        // of the body still runs and the call is still tallied.
        if (!result.isClean()) state.SkipWithError("a record failed");
        target.reset();
        folder.reset();
        state.ResumeTiming();
        ++tallies[name].calls;
    }
    tallies[name].units = static_cast<long>(records.size());
    state.counters["units"] = static_cast<double>(records.size());
}

void firstFull(benchmark::State& state) {
    firstCase(state, 2, "first/10000");
}
void firstHalf(benchmark::State& state) {
    firstCase(state, 1, "first/5000");
}

void changed(benchmark::State& state) {
    const quib::SyncStore store(setting->app);
    std::vector<std::string> chosen;
    // Every tenth name: a full list of 1,000 gives indexes 0, 10, up to 990, which is 100 entries.
    // A shorter list gives fewer, and the counter at the end reports the number really chosen.
    for (std::size_t i = 0; i < setting->entryNames.size() && chosen.size() < 100; i += 10) {
        chosen.push_back(setting->entryNames[i]);
    }
    long round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Moves the edit time on by a second per iteration and changes the note and the tag with
        // it, so each `apply` brings something newer than the last one stored. Round 3 carries
        // `now` + 3 s and the note "Edited elsewhere 3".
        ++round;
        std::vector<quib::SyncRecord> records;
        for (const auto& name : chosen) {
            // Starts from the row as it stands in the database, so just the fields set below
            // differ from the local copy.
            auto record = store.recordForUpload(quib::SyncRecordType::timeEntry, name);
            if (!record) continue;
            record->setField("updatedAt",
                             quib::CloudValue::ofDate(setting->now + std::chrono::seconds(round)));
            record->setEncrypted(
                "note", quib::CloudValue::ofString("Edited elsewhere " + std::to_string(round)));
            record->changeTag = std::to_string(round) + "-" + name;
            record->modified = setting->now;
            records.push_back(std::move(*record));
        }
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        const auto result = store.apply(records, {});
        CALLGRIND_TOGGLE_COLLECT;
        // The size comparison catches names skipped above for want of a record, which a clean
        // result alone would not show.
        if (!result.isClean() || records.size() != chosen.size()) {
            state.SkipWithError("not every record applied");
        }
        ++tallies["changed/100"].calls;
        tallies["changed/100"].units = static_cast<long>(records.size());
    }
    state.counters["units"] = static_cast<double>(chosen.size());
}

// Shared by the two cases that queue all rows; `operation` receives the store and is the one thing
// counted.
template <class Operation>
void queueCase(benchmark::State& state, const std::string& name, Operation&& operation) {
    const quib::SyncStore store(setting->app);
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the queue before each call, untimed. Without it a second call would meet rows
        // that are already pending and measure different work.
        setting->app->write([&] { setting->app->writer().execute("DELETE FROM sync_pending"); });
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        operation(store);
        CALLGRIND_TOGGLE_COLLECT;
        ++tallies[name].calls;
    }
    // Runs after the loop, so it judges the queue left by the last call.
    if (scalar(*setting->app, "SELECT COUNT(*) FROM sync_pending") != setting->syncedRows) {
        state.SkipWithError("not every row was queued");
    }
    tallies[name].units = setting->syncedRows;
    state.counters["units"] = static_cast<double>(setting->syncedRows);
}

void markAllPending(benchmark::State& state) {
    queueCase(state, "markAllPending",
              [](const quib::SyncStore& store) { store.markAllPending(); });
}
void resetCloudState(benchmark::State& state) {
    queueCase(state, "resetCloudState",
              [](const quib::SyncStore& store) { store.resetCloudState(); });
}

void recordForUpload(benchmark::State& state) {
    const quib::SyncStore store(setting->app);
    // Warm: the column lists are read once per table and process.
    benchmark::DoNotOptimize(
        store.recordForUpload(quib::SyncRecordType::timeEntry, setting->entryNames.front()));
    // Set back to 0 in each iteration, so the check after the loop compares the last pass with the
    // full list of names.
    std::size_t made = 0;
    for (auto _ : state) {
        made = 0;
        CALLGRIND_TOGGLE_COLLECT;
        for (const auto& name : setting->entryNames) {
            auto record = store.recordForUpload(quib::SyncRecordType::timeEntry, name);
            if (record) ++made;
            benchmark::DoNotOptimize(record);
        }
        CALLGRIND_TOGGLE_COLLECT;
        ++tallies["recordForUpload/1000"].calls;
    }
    if (made != setting->entryNames.size()) state.SkipWithError("a row gave no record");
    tallies["recordForUpload/1000"].units = static_cast<long>(setting->entryNames.size());
    state.counters["units"] = static_cast<double>(setting->entryNames.size());
}

void contract(benchmark::State& state) {
    bool passed = true;
    for (auto _ : state) {
        state.PauseTiming();
        // A new store for each run, so the checks do not meet records left by an earlier one.
        quib::EmulatedCloudStore store(quib::EmulatedCloudStore::Backing::inMemory(), [] {
            return quib::toInstant(std::chrono::system_clock::now());
        });
        const auto& all = quib::CloudContract::allChecks();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        const auto report = quib::CloudContract::run(store, {all.begin(), all.end()}, std::nullopt,
                                                     5, 0, quib::CloudContract::operation);
        CALLGRIND_TOGGLE_COLLECT;
        // Stays false once a run has failed, even if later runs pass.
        passed = passed && report.passed;
        ++tallies["contract"].calls;
    }
    if (!passed) state.SkipWithError("the contract did not pass");
    // A whole run is the unit here, so the figure worked out is instructions per run, not per
    // record.
    tallies["contract"].units = 1;
    state.counters["units"] = 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> source = quib::bench::dataFolderArgument(argc, argv);
    if (!source) return 2;
    // The cases write to the database, so they work on a copy. It is declared before `prepared`
    // and therefore destroyed after it, which keeps the copy in place while the database handle is
    // held.
    const FolderCopy copy(*source, "rowsync-bench");
    Setting prepared = prepare(copy.folder());
    setting = &prepared;
    std::fprintf(stderr, "synced rows: %ld; entries read: %zu\n", prepared.syncedRows,
                 prepared.entryNames.size());

    // Fixed iteration counts, here and below, stop the library from calling a function again and
    // again to find a count. The costly preparation then runs once per repetition, and the number
    // of counted calls is known.
    benchmark::RegisterBenchmark("first/10000", firstFull)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("first/5000", firstHalf)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("changed/100", changed)
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("markAllPending", markAllPending)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("resetCloudState", resetCloudState)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("recordForUpload/1000", recordForUpload)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("contract", contract)
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);

    // The 2 is where the benchmark flags start, after the program name and the data folder. On
    // failure the tallies are not printed.
    if (const int failed = quib::bench::runBenchmarks(argc, argv, 2); failed != 0) return failed;
    // Two iterations of the full first fetch print "calls first/10000 2 10000", so that case's
    // instruction total is divided by 20,000. Lines come out in the map's name order, not in the
    // order the cases ran.
    for (const auto& [name, tally] : tallies) {
        std::fprintf(stderr, "calls %s %ld %ld\n", name.c_str(), tally.calls, tally.units);
    }
    setting = nullptr;
    return 0;
}
