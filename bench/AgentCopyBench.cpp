// Planning and copying agent time through the copy service, in process, on a copy of the
// five-year database (200,000 entries) with a busy agent (bench_MakeListsDatabase --agents:
// 300 finished entries over a month on the linked repository's project, 20 sessions
// recording). The set-up, outside every timing, adds the target: a project of Client 2 with
// 2,000 entries of its own written through the services, over the two months that end with
// the agent's month, so the agent's time partly overlaps them. The database is opened once.
//
//   bench_AgentCopyBench <data folder> [benchmark flags]
//
// bench/agent-copy makes the folder and runs this. Targets, medians: planning an entry and
// a day's row at most 2 ms each; a month's row at most 20 ms; copying one entry, with the
// group end that follows its writes, at most 3 ms (the undo of each copy is not timed).
// Under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no, the set-up runs
// uninstrumented and the profile holds the service's calls alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "agents/AgentCopyService.hpp"
#include "database/RecordAccess.hpp"
#include "model/BillingType.hpp"
#include "model/Calendar.hpp"
#include "model/TimeEntry.hpp"
#include "services/DataServices.hpp"
#include "services/ProjectService.hpp"
#include "services/TimeEntryService.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

// What every case works on, made once.
struct Setting {
    std::shared_ptr<quib::AppDatabase> app;
    quib::Uuid agentProject;
    quib::Uuid target;
    quib::TimeEntry entry;     // a finished agent entry in the middle of the month
    quib::InstantRange day;    // that entry's day
    quib::InstantRange month;  // every finished agent entry of the project
    quib::Instant now;
    std::size_t agentEntries = 0;  // finished entries of the agent project, no to-do
    std::size_t targetEntries = 0;
};

Setting* setting = nullptr;

Setting prepare(const fs::path& folder) {
    Setting out;
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    out.app = quib::AppDatabase::onDisk(options);
    quib::AppDatabase& app = *out.app;
    out.now = quib::toInstant(std::chrono::system_clock::now());

    // The agent project with the most finished entries without a to-do: the linked
    // repository's month of work.
    const auto agentProject = app.read([&] {
        return app.writer().queryRow(
            "SELECT e.projectId AS id FROM time_entry e JOIN project p ON p.id = e.projectId "
            "JOIN company c ON c.id = p.companyId WHERE c.agent IS NOT NULL "
            "AND e.endedAt IS NOT NULL AND e.planItemId IS NULL "
            "GROUP BY e.projectId ORDER BY COUNT(*) DESC LIMIT 1");
    });
    if (!agentProject) throw std::runtime_error("the database holds no agent time: run --agents");
    out.agentProject = agentProject->uuid("id");
    const std::vector<quib::TimeEntry> agentEntries = app.read([&] {
        return quib::fetchRecords<quib::TimeEntry>(
            app.writer(), "projectId = ? AND endedAt IS NOT NULL AND planItemId IS NULL",
            {quib::columnValue(out.agentProject)}, "startedAt");
    });
    out.agentEntries = agentEntries.size();
    out.entry = agentEntries[agentEntries.size() / 2];
    const quib::Calendar calendar = quib::Calendar::utc();
    const quib::Instant dayStart = calendar.startOfDay(out.entry.startedAt);
    out.day = {dayStart, dayStart + std::chrono::hours(24)};
    out.month = {agentEntries.front().startedAt, *agentEntries.back().endedAt};

    // The target: a new project of a client of the five years, with 2,000 entries of 25
    // minutes every 45, ending with the agent's month.
    const auto company = app.read(
        [&] { return app.writer().queryRow("SELECT id FROM company WHERE name = 'Client 2'"); });
    if (!company) throw std::runtime_error("the database holds no Client 2");
    const quib::Instant made = out.month.lower - std::chrono::days(32);
    out.target = quib::ProjectService(out.app)
                     .add(company->uuid("id"), "Agent copies", quib::BillingType::hourly, 9'000, 0,
                          0, std::nullopt, std::nullopt, made)
                     .id;
    // One write for all of them: thousands of commits would take longer than every case.
    constexpr int targetCount = 2000;
    const quib::Instant first = out.month.upper - std::chrono::minutes(45) * targetCount;
    app.write([&] {
        for (int i = 0; i < targetCount; ++i) {
            const quib::Instant begins = first + std::chrono::minutes(45) * i;
            const quib::Instant ends = begins + std::chrono::minutes(25);
            quib::TimeEntryService::addInWrite(app, out.target, std::nullopt, begins, ends,
                                               std::nullopt, std::nullopt, ends);
        }
    });
    out.targetEntries = static_cast<std::size_t>(app.read([&] {
        return app.writer().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE projectId = ?",
                                          {quib::columnValue(out.target)});
    }));
    return out;
}

void planCase(benchmark::State& state, const quib::AgentCopySource& source) {
    const quib::AgentCopyService service(setting->app);
    const auto todo = std::optional(quib::AgentCopyToDo::agentTitle());
    quib::AgentCopyPlan plan;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        plan = service.plan(source, setting->target, todo, setting->now);
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(plan);
    }
    // Every case has the same counters, as the CSV output needs: the agent entries taken,
    // and the pieces an extend copy writes.
    state.counters["sources"] = static_cast<double>(plan.sources.size());
    state.counters["pieces"] = static_cast<double>(plan.extendPieces.size());
}

void planEntry(benchmark::State& state) {
    planCase(state, quib::AgentCopySource::entry(setting->entry.id));
}

void planDayRow(benchmark::State& state) {
    planCase(state, quib::AgentCopySource::row(setting->agentProject, std::nullopt, setting->day));
}

void planMonthRow(benchmark::State& state) {
    planCase(state,
             quib::AgentCopySource::row(setting->agentProject, std::nullopt, setting->month));
}

// The copy as `agent copy` makes it: extend, the to-do named like the agent's own, no
// heartbeat. Each copy is undone untimed, so every round copies the same time again.
void copyEntry(benchmark::State& state) {
    const quib::AgentCopyService service(setting->app);
    const quib::Calendar calendar = quib::Calendar::utc();
    const auto source = quib::AgentCopySource::entry(setting->entry.id);
    std::size_t written = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::AgentCopyResult result =
            service.copy(source, setting->target, quib::AgentCopyToDo::agentTitle(),
                         quib::AgentCopyOverlap::extend, false, setting->now, calendar);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        written = result.entries.size();
        service.undo(result);
        state.ResumeTiming();
    }
    state.counters["sources"] = 1;
    state.counters["pieces"] = static_cast<double>(written);
    if (written == 0) state.SkipWithError("the copy wrote nothing");
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> source = quib::bench::dataFolderArgument(argc, argv);
    if (!source) return 2;
    const FolderCopy copy(*source, "copy-bench");
    Setting prepared = prepare(copy.folder());
    setting = &prepared;
    std::fprintf(stderr, "agent entries: %zu; target entries: %zu\n", prepared.agentEntries,
                 prepared.targetEntries);

    benchmark::RegisterBenchmark("plan/entry", planEntry)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("plan/dayRow", planDayRow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("plan/monthRow", planMonthRow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("copy/entry", copyEntry)->Unit(benchmark::kMillisecond);

    if (const int failed = quib::bench::runBenchmarks(argc, argv, 2); failed != 0) {
        return failed;
    }
    setting = nullptr;
    return 0;
}
