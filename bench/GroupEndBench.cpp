// The work at the end of change groups, in process, on copies of two data folders made alike
// (bench_MakeListsDatabase, then --received: a second machine in the log and 50 stored
// questions), the five-year one and a small one, and of the same two as one machine wrote
// them:
//   full/<entries>   every archived and overlap question worked out again (a receive, a pick,
//                    compaction, rejoin)
//   stop/<entries>   the whole derived work of a local `stop` group, link copies included
//   alone/<entries>  on the log of one machine, the derived work of a `stop` group less the
//                    steps handed down from above: what re-checking questions and reworking
//                    them costs where there is nothing to find
//
//   bench_GroupEndBench <data folder> <small data folder> <one-machine folder>
//                       <small one-machine folder> [benchmark flags]
//
// bench/group-end runs this. Targets, in instructions (callgrind, collected only around the
// call): full/<five years> at most 240 M and at most 1.1 times the size ratio over
// full/<small>; stop/<five years> at most 1.5 M and at most 1.1 times stop/<small>;
// alone/<either> at most 0.1 M.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/GroupEnd.hpp"
#include "services/DataServices.hpp"
#include "timers/TimerService.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

struct Setting {
    std::unique_ptr<FolderCopy> copy;
    std::shared_ptr<quib::AppDatabase> app;
    std::int64_t entries = 0;
    std::int64_t questions = 0;
    quib::Uuid project;
};

Setting prepare(const fs::path& source, const std::string& label, bool received) {
    Setting out;
    out.copy = std::make_unique<FolderCopy>(source, label);
    quib::AppDatabase::OpenOptions options;
    options.directory = out.copy->folder();
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    out.app = quib::AppDatabase::onDisk(options);
    quib::Database& db = out.app->writer();
    out.entries = db.scalarInteger("SELECT COUNT(*) FROM time_entry");
    out.questions = db.scalarInteger(
        "SELECT COUNT(*) FROM log_confusion WHERE kind IN ('archived', 'overlap')");
    if (!received) {
        const auto project =
            db.queryRow("SELECT id FROM project WHERE isArchived = 0 ORDER BY id LIMIT 1");
        out.project = project->uuid("id");
        return out;
    }
    if (out.questions == 0) throw std::runtime_error(source.string() + ": run --received first");
    // The project of an overlap, so the stopped entry sits beside open questions.
    const auto project = db.queryRow(
        "SELECT e.projectId FROM log_confusion c JOIN time_entry e ON e.id = c.record "
        "WHERE c.kind = 'overlap' LIMIT 1");
    out.project = project->uuid("projectId");
    return out;
}

std::vector<Setting>* settings = nullptr;

void full(benchmark::State& state, Setting& setting) {
    quib::Database& db = setting.app->writer();
    for (auto _ : state) {
        db.execute("BEGIN IMMEDIATE");
        CALLGRIND_TOGGLE_COLLECT;
        quib::ActionLog::clearSettledConfusions(db);
        CALLGRIND_TOGGLE_COLLECT;
        db.execute("ROLLBACK");
    }
    state.counters["entries"] = static_cast<double>(setting.entries);
    state.counters["questions"] = static_cast<double>(setting.questions);
}

// A timer started and stopped as a user would, through the service; its `stop` group's
// derived work is then run again, untimed parts aside, inside a transaction that opens the
// very group once more and is rolled back.
void stopGroup(benchmark::State& state, Setting& setting, const quib::GroupEndSteps& steps) {
    quib::Database& db = setting.app->writer();
    const quib::TimerService timers(setting.app);
    for (auto _ : state) {
        state.PauseTiming();
        const auto now = quib::toInstant(std::chrono::system_clock::now());
        const quib::TimeEntry running =
            timers.start(setting.project, std::nullopt, false, now - std::chrono::minutes(5));
        timers.stop(running.id, now, false);
        const auto last = db.queryRow(
            "SELECT atWall, atCount, grp, machine FROM action WHERE tbl = 'time_entry' AND "
            "target = ? ORDER BY seq DESC LIMIT 1",
            {quib::columnValue(running.id)});
        db.execute("BEGIN IMMEDIATE");
        db.execute("INSERT INTO log_tx(atWall, atCount, grp, machine) VALUES (?, ?, ?, ?)",
                   {last->value("atWall"), last->value("atCount"), last->value("grp"),
                    last->value("machine")});
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        quib::GroupEnd::runDerivedWork(db, quib::ActionKind::entryStop, steps);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        db.execute("ROLLBACK");
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(setting.entries);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <data folder> <small data folder> <one-machine folder> "
                     "<small one-machine folder> [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    std::vector<Setting> prepared;
    for (int i = 1; i <= 4; ++i) {
        const fs::path source = argv[i];
        if (!fs::exists(source / quib::AppDatabase::fileName)) {
            std::fprintf(stderr, "error: %s holds no database\n", source.c_str());
            return 2;
        }
        prepared.push_back(prepare(source, "group-end-bench", i <= 2));
        std::fprintf(stderr, "%s: %lld entries, %lld questions\n", source.c_str(),
                     static_cast<long long>(prepared.back().entries),
                     static_cast<long long>(prepared.back().questions));
    }
    settings = &prepared;
    static const quib::GroupEndSteps handedDown = quib::DataServices::groupEndSteps();
    static const quib::GroupEndSteps none;
    CALLGRIND_START_INSTRUMENTATION;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        Setting& setting = prepared[i];
        const std::string size = std::to_string(setting.entries);
        // The timer's start and stop around each call are untimed but not free: a fixed count
        // keeps the stop cases from running for minutes.
        if (i < 2) {
            benchmark::RegisterBenchmark(("full/" + size).c_str(), [&setting](benchmark::State& s) {
                full(s, setting);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                ("stop/" + size).c_str(),
                [&setting](benchmark::State& s) { stopGroup(s, setting, handedDown); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(200);
        } else {
            benchmark::RegisterBenchmark(
                ("alone/" + size).c_str(),
                [&setting](benchmark::State& s) { stopGroup(s, setting, none); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(200);
        }
    }

    // The folders are ours; the flags after them are the benchmark library's.
    std::vector<char*> rest{argv[0]};
    for (int i = 5; i < argc; ++i) rest.push_back(argv[i]);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
