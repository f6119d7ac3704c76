// The work at the end of change groups, in process, on copies of two data folders made alike
// (bench_MakeListsDatabase, then --received: a second machine in the log and 50 stored
// questions), the five-year one and a small one, and of the same two as one machine wrote
// them:
//   full/<entries>   every archived and overlap question worked out again (a receive, a pick,
//                    compaction, rejoin)
//   stop/<entries>   the whole derived work of a local `stop` group, link copies included
//   resettle/<entries>  re-settling what a local group editing an entry with an open `time`
//                    question touches (whileReplaying of the group's changes)
//   empty/<entries>  whileReplaying of no changes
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
// resettle/<five years> at most 4.5 G and at most 1.1 times resettle/<small> scaled by the
// actions their clocks cover (printed as "clocked"); empty/<either> at most 60 k;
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
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/GroupEnd.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/Transaction.hpp"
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
    // An ended entry with an open `time` question, and how many actions the clocks of its
    // re-settling cover.
    quib::Uuid questioned;
    std::int64_t clocked = 0;
};

// Edits the newest ended entry here and, concurrently, on the other machine, and settles the
// received edit: the entry then has an open `time` question.
void openTimeQuestion(Setting& setting) {
    quib::Database& db = setting.app->writer();
    const std::string own = quib::MachineIdentity::machineOf(db);
    // One of this Mac's own: the received entries of the data folder carry a shortened
    // insert.
    const auto entry = db.queryRow(
        "SELECT id FROM time_entry e WHERE linkCopy = 0 AND endedAt IS NOT NULL AND NOT "
        "EXISTS(SELECT 1 FROM action WHERE tbl = 'time_entry' AND target = e.id AND machine "
        "<> ?) ORDER BY startedAt DESC LIMIT 1",
        {own});
    if (!entry) throw std::runtime_error("no ended entry of this Mac's own");
    setting.questioned = entry->uuid("id");
    const quib::DatabaseValue id = quib::columnValue(setting.questioned);
    quib::writeTransaction(db, [&] {
        quib::ActionScope::scope(db, quib::ActionKind::entryEdit, [&] {
            db.execute(
                "UPDATE time_entry SET endedAt = strftime('%Y-%m-%d %H:%M:%f', "
                "startedAt, '+7 minutes') WHERE id = ?",
                {id});
        });
    });
    const auto other =
        db.queryRow("SELECT machine FROM log_seen WHERE machine <> ? LIMIT 1", {own});
    if (!other) throw std::runtime_error("no received machine: run --received first");
    const std::string laptop = other->text("machine");
    quib::LoggedAction edit;
    edit.machine = laptop;
    edit.seq = db.scalarInteger("SELECT MAX(seq) FROM action WHERE machine = ?", {laptop}) + 1;
    edit.atWall = db.scalarInteger("SELECT MAX(atWall) FROM action") + 1;
    edit.kind = "entry.edit";
    edit.group = quib::Uuid::random().text();
    edit.table = "time_entry";
    edit.target = setting.questioned;
    edit.op = "update";
    const auto end = db.queryRow(
        "SELECT strftime('%Y-%m-%d %H:%M:%f', startedAt, '+9 minutes') AS e FROM time_entry "
        "WHERE id = ?",
        {id});
    edit.fields = "{\"endedAt\":\"'" + end->text("e") + "'\"}";
    quib::writeTransaction(db, [&] {
        db.execute(
            "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, "
            "fields) VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, ?)",
            {edit.machine, edit.seq, edit.atWall, edit.kind, *edit.group, edit.table, id, edit.op,
             edit.fields});
        db.execute(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?)\n"
            "ON CONFLICT(machine) DO UPDATE SET seq = MAX(seq, excluded.seq)",
            {edit.machine, edit.seq});
        quib::ActionSync::whileReplaying(db, {quib::ActionSync::Change::of(edit)});
    });
    if (db.scalarInteger("SELECT COUNT(*) FROM log_confusion WHERE kind = 'time' AND record = ? "
                         "AND closedBy IS NULL",
                         {id}) == 0) {
        throw std::runtime_error("the concurrent edits raised no time question");
    }
    // The clocks start at the earliest action of the entry, its project, its company and its
    // to-do, the records settled with it here.
    setting.clocked = db.scalarInteger(
        "SELECT COUNT(*) FROM action WHERE atWall >= (SELECT MIN(a.atWall) FROM action a, "
        "time_entry e LEFT JOIN project p ON p.id = e.projectId WHERE e.id = ? AND "
        "(a.target IN (e.id, e.projectId, e.planItemId) OR a.target = p.companyId))",
        {id});
}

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
    openTimeQuestion(out);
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

void resettle(benchmark::State& state, Setting& setting) {
    quib::Database& db = setting.app->writer();
    for (auto _ : state) {
        state.PauseTiming();
        db.execute("BEGIN IMMEDIATE");
        quib::ActionScope::scope(db, quib::ActionKind::entryEdit, [&] {
            db.execute("UPDATE time_entry SET note = 'looked at again' WHERE id = ?",
                       {quib::columnValue(setting.questioned)});
        });
        std::vector<quib::ActionSync::Change> changes;
        for (const quib::Row& row :
             db.query("SELECT * FROM action WHERE grp = (SELECT grp FROM action WHERE target = ? "
                      "ORDER BY atWall DESC, seq DESC LIMIT 1)",
                      {quib::columnValue(setting.questioned)})) {
            changes.push_back(quib::ActionSync::Change::of(quib::LoggedAction::fromRow(row)));
        }
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        const std::int64_t settled = quib::ActionSync::whileReplaying(db, changes);
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        db.execute("ROLLBACK");
        if (settled == 0) state.SkipWithError("nothing was re-settled");
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(setting.entries);
    state.counters["clocked"] = static_cast<double>(setting.clocked);
}

void empty(benchmark::State& state, Setting& setting) {
    quib::Database& db = setting.app->writer();
    const std::vector<quib::ActionSync::Change> none;
    for (auto _ : state) {
        state.PauseTiming();
        db.execute("BEGIN IMMEDIATE");
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        benchmark::DoNotOptimize(quib::ActionSync::whileReplaying(db, none));
        CALLGRIND_TOGGLE_COLLECT;
        state.PauseTiming();
        db.execute("ROLLBACK");
        state.ResumeTiming();
    }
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
        if (!quib::bench::holdsDatabase(source)) return 2;
        prepared.push_back(prepare(source, "group-end-bench", i <= 2));
        std::fprintf(stderr, "%s: %lld entries, %lld questions, %lld actions clocked\n",
                     source.c_str(), static_cast<long long>(prepared.back().entries),
                     static_cast<long long>(prepared.back().questions),
                     static_cast<long long>(prepared.back().clocked));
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
            // A call on the five-year database reads the clocks of most of its million
            // actions: two a repetition keep the count under callgrind to minutes.
            benchmark::RegisterBenchmark(("resettle/" + size).c_str(),
                                         [&setting](benchmark::State& s) { resettle(s, setting); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
            benchmark::RegisterBenchmark(("empty/" + size).c_str(), [&setting](
                                                                        benchmark::State& s) {
                empty(s, setting);
            })->Unit(benchmark::kMicrosecond);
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
    const bool csv = quib::bench::asksForCSV(count, rest.data());
    benchmark::Initialize(&count, rest.data());
    quib::bench::runSpecified(csv);
    benchmark::Shutdown();
    return 0;
}
