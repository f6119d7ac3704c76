// The size check at the end of a change group, in process, on a copy of a database of
// bench_MakeListsDatabase (1,000 or 200,000 entries): the check alone, called inside the
// group's scope once its writes are done, its statements already prepared by a first call.
// Each round's write is rolled back, so every round measures the same group.
//
//   bench_GroupSizeBench <data folder> [benchmark flags]
//
// Cases: companyAdd, the group `company add` writes (a company and its first project
// "General"); note500k, an entry's note set to 500 KB of text in lines. bench/group-size
// makes the folders and runs this. Targets, in callgrind instructions of one call: at most
// 60 k for companyAdd, the same (within 1.1 times) at 1,000 and 200,000 entries; at most
// 6 M for note500k. Under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
// only the calls are collected; each case prints how many it made.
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
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/GroupEnd.hpp"
#include "database/RecordAccess.hpp"
#include "model/Company.hpp"
#include "model/Project.hpp"
#include "services/DataServices.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

struct Setting {
    std::shared_ptr<quib::AppDatabase> app;
    quib::Uuid entry;  // the newest entry
    std::string note;  // 500 KB
};

Setting* setting = nullptr;
// The calls each case collected, for the instructions per call under callgrind.
std::map<std::string, long> collected;

// Thrown at the end of each round's write so that it rolls back.
struct RollBack {};

Setting prepare(const fs::path& folder) {
    Setting out;
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    out.app = quib::AppDatabase::onDisk(options);
    const auto entry = out.app->read([&] {
        return out.app->writer().queryRow(
            "SELECT id FROM time_entry ORDER BY startedAt DESC LIMIT 1");
    });
    if (!entry) throw std::runtime_error("the database holds no entry");
    out.entry = entry->uuid("id");
    const std::string line =
        "Went through the release checklist with the client; fixed the build scripts "
        "and wrote down what is left for next week.\n";
    while (out.note.size() < 500'000) out.note += line;
    out.note.resize(500'000);
    return out;
}

// One round: the group's writes in its scope, then the size check, timed and collected
// alone; the scope's own end follows, and the write rolls back.
template <class Writes>
void measure(benchmark::State& state, const char* name, quib::ActionKind kind, Writes writes,
             bool collect) {
    quib::AppDatabase& app = *setting->app;
    quib::Database& db = app.writer();
    try {
        app.write([&] {
            quib::ActionScope::scope(db, kind, [&] {
                writes(db);
                const auto start = std::chrono::steady_clock::now();
                if (collect) CALLGRIND_TOGGLE_COLLECT;
                quib::GroupEnd::checkGroupSize(db);
                if (collect) CALLGRIND_TOGGLE_COLLECT;
                const auto end = std::chrono::steady_clock::now();
                if (collect) {
                    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
                    ++collected[name];
                }
            });
            throw RollBack{};
        });
    } catch (const RollBack&) {
    }
}

void companyAddWrites(quib::Database& db) {
    const quib::Instant now = quib::toInstant(std::chrono::system_clock::now());
    quib::Company company;
    company.id = quib::Uuid::random();
    company.name = "Bench Company";
    company.colorHex = "#336699";
    company.currencyCode = "EUR";
    company.sortOrder = 60;
    company.createdAt = now;
    company.updatedAt = now;
    quib::insertRecord(db, company);
    quib::Project project;
    project.id = quib::Uuid::random();
    project.companyId = company.id;
    project.name = "General";
    project.billingType = quib::BillingType::hourly;
    project.currencyCode = "EUR";
    project.createdAt = now;
    project.updatedAt = now;
    quib::insertRecord(db, project);
}

void noteWrites(quib::Database& db) {
    db.execute("UPDATE time_entry SET note = ? WHERE id = ?",
               {setting->note, quib::columnValue(setting->entry)});
}

void companyAdd(benchmark::State& state) {
    measure(state, "companyAdd", quib::ActionKind::companyCreate, companyAddWrites, false);
    for (auto _ : state) {
        measure(state, "companyAdd", quib::ActionKind::companyCreate, companyAddWrites, true);
    }
}

void note500k(benchmark::State& state) {
    measure(state, "note500k", quib::ActionKind::entryEdit, noteWrites, false);
    for (auto _ : state) {
        measure(state, "note500k", quib::ActionKind::entryEdit, noteWrites, true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> source = quib::bench::dataFolderArgument(argc, argv);
    if (!source) return 2;
    const FolderCopy copy(*source, "group-size-bench");
    Setting prepared = prepare(copy.folder());
    setting = &prepared;

    benchmark::RegisterBenchmark("companyAdd", companyAdd)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("note500k", note500k)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);

    if (const int failed = quib::bench::runBenchmarks(argc, argv, 2); failed != 0) {
        return failed;
    }
    for (const auto& [name, calls] : collected) {
        std::fprintf(stderr, "collected %s %ld\n", name.c_str(), calls);
    }
    setting = nullptr;
    return 0;
}
