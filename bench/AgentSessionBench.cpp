// One hook event of a coding agent handled in process, as `agent event` handles it, on copies
// of the five-year database with a busy agent (bench_MakeListsDatabase --agents): 20 sessions
// recording, and a linked repository whose finished entries have link copies. The database is
// opened once per data folder, so opening it and reading its schema stay outside the figures.
//
//   bench_AgentSessionBench <git folder> <data folder>... [benchmark flags]
//
// The git folder is the one the data folders were made with (its remote names the linked
// repository); each data folder is copied to a temporary folder first and left as it was.
// bench/agent-sessions makes the folders (300 and 3,000 linked entries) and runs this.
//
// Cases, each leaving the database so that the next iteration repeats it:
//   stop           a working session's turn ends (made working again by a prompt outside the
//                  timing, its entry's stretches put back as they were)
//   prompt         a user's prompt continuing a running entry in a folder the session knows
//                  (no git run)
//   idle           the idle notice of a waiting session
//   sessionStart   a session never seen starts in the git folder (one git run; its session
//                  row is removed outside the timing)
//   sessionEnd     a working session of the linked repository ends: its entry, a second
//                  long, is finished and mirrored (deleted again outside the timing)
//   gitConfig      one bare run of git config --get in the same folder, the cost a session
//                  start may add
// Counters per event: writes (write transactions committed) and derived (change groups that
// ran the derived work, the link-copy refresh among it).
// Targets, medians: stop, prompt and idle at most 2 ms each; sessionStart at most 2 ms plus
// gitConfig. sessionEnd has none: it shows how the refresh grows with the linked entries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "agents/AgentPresence.hpp"
#include "agents/AgentProcess.hpp"
#include "agents/AgentSessionService.hpp"
#include "agents/ClaudeCode.hpp"
#include "agents/ClaudeCodeHandle.hpp"
#include "agents/GitRepositoryResolver.hpp"
#include "database/RecordAccess.hpp"
#include "model/Calendar.hpp"
#include "model/TimeEntry.hpp"
#include "platform/IdleSource.hpp"
#include "platform/ProcessTable.hpp"
#include "services/DataServices.hpp"

namespace {

namespace fs = std::filesystem;
using quib::ClaudeCode::Event;

fs::path gitFolder;

// As on a machine without a desktop session: nobody is known to be idle.
class NoIdle final : public quib::IdleSource {
public:
    double secondsSinceLastInput() const override { return 0; }
};

// A copy of a data folder, opened once, with its own clock and the counts of what it wrote.
class Bench {
public:
    explicit Bench(const fs::path& source) : copy_(source, "session-bench"), root_(copy_.root()) {
        const fs::path& folder = copy_.folder();

        quib::AppDatabase::OpenOptions options;
        options.directory = folder;
        options.strict = true;
        const quib::GroupEndSteps steps = quib::DataServices::groupEndSteps();
        options.groupEndSteps = {[this, steps](quib::Database& db) {
            ++derived_;
            for (const quib::GroupEndStep& step : steps) step(db);
        }};
        app_ = quib::AppDatabase::onDisk(options);
        app_->writer().addCommitHook([this] {
            ++writes_;
            return false;
        });
        service_ = std::make_unique<quib::AgentSessionService>(app_, "UTC");
        resolver_ = std::make_unique<quib::GitRepositoryResolver>(
            "/usr/bin/git", 2.0,
            quib::Environment{{"HOME", root_.string()}, {"PATH", "/usr/bin:/bin"}});
        presence_ = quib::AgentPresence::system(std::make_shared<NoIdle>());
        process_ = quib::AgentProcess::find(static_cast<std::int32_t>(::getpid()),
                                            quib::SystemProcessTable::shared());
        transcript_ = (root_ / "none.jsonl").string();

        // Just after the newest session was last seen, so that none is due to end yet.
        app_->read([&] {
            for (const quib::AgentSession& row :
                 quib::fetchRecords<quib::AgentSession>(app_->writer())) {
                now_ = std::max(now_, row.seenAt);
            }
            linked_ =
                app_->writer().scalarInteger("SELECT COUNT(*) FROM time_entry WHERE linkCopy = 1");
        });
        now_ += std::chrono::seconds(1);
    }
    ~Bench() {
        service_.reset();
        app_.reset();
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Handles one event a moment after the one before (a millisecond unless told); answers
    // the reply.
    std::string event(Event event, const std::string& payload,
                      quib::Milliseconds after = quib::Milliseconds(1)) {
        now_ += after;
        const quib::ClaudeCode::HandleContext context{*service_, *resolver_, "quib-cli",   true,
                                                      process_,  presence_,  std::nullopt, {},
                                                      std::nullopt};
        return quib::ClaudeCode::handle(event, payload, context, now_, quib::Calendar::utc());
    }

    std::string stop(const std::string& session) const {
        return R"({"session_id":")" + session + R"(","transcript_path":")" + transcript_ +
               R"(","cwd":")" + gitFolder.string() + R"(","hook_event_name":"Stop"})";
    }
    static std::string prompt(const std::string& session) {
        return R"({"session_id":")" + session + R"(","cwd":")" + gitFolder.string() +
               R"(","hook_event_name":"UserPromptSubmit","prompt":"carry on with the parser"})";
    }
    static std::string idle(const std::string& session) {
        return R"({"session_id":")" + session + R"(","cwd":")" + gitFolder.string() +
               R"(","hook_event_name":"Notification","notification_type":"idle_prompt",)"
               R"("message":"Claude is waiting for your input"})";
    }
    static std::string start(const std::string& session) {
        return R"({"session_id":")" + session + R"(","cwd":")" + gitFolder.string() +
               R"(","hook_event_name":"SessionStart","source":"startup"})";
    }

    // The running entry of a session as stored now.
    quib::TimeEntry entryOf(const std::string& session) {
        const std::optional<quib::AgentSession> row = service_->session(session);
        if (!row || !row->entryId) throw std::runtime_error("no running entry for " + session);
        return app_->read([&] {
            return *quib::fetchRecord<quib::TimeEntry>(app_->writer(),
                                                       quib::columnValue(*row->entryId));
        });
    }
    // Puts an entry's row back as it was, unlogged, as if the events since had not been.
    void restore(const quib::TimeEntry& entry) {
        app_->write([&] {
            quib::Database& db = app_->writer();
            quib::ActionScope::quiet(db, quib::QuietReason::derived,
                                     [&] { quib::updateRecord(db, entry); });
        });
    }
    // Deletes an entry as the user would, so that the refresh at the end of the group takes
    // its link copies away again.
    void remove(const quib::Uuid& entry) {
        app_->write([&] {
            quib::Database& db = app_->writer();
            quib::ActionScope::scope(db, quib::ActionKind::entryDelete, [&] {
                quib::deleteRecord<quib::TimeEntry>(db, quib::columnValue(entry));
            });
        });
    }
    void forget(const std::string& session) {
        app_->write([&] {
            app_->writer().execute("DELETE FROM agent_session WHERE session = ?", {session});
        });
    }

    std::int64_t writes() const { return writes_; }
    std::int64_t derived() const { return derived_; }
    std::int64_t linked() const { return linked_; }

private:
    quib::bench::FolderCopy copy_;
    fs::path root_;
    std::shared_ptr<quib::AppDatabase> app_;
    std::unique_ptr<quib::AgentSessionService> service_;
    std::unique_ptr<quib::GitRepositoryResolver> resolver_;
    quib::AgentPresence presence_;
    std::optional<quib::AgentProcess> process_;
    std::string transcript_;
    quib::Instant now_{};
    std::int64_t writes_ = 0;
    std::int64_t derived_ = 0;
    std::int64_t linked_ = 0;
};

// One copy per data folder, made when first asked for and kept for every case and every run
// the library makes of a case; each case leaves it so that the next can repeat.
std::map<fs::path, std::unique_ptr<Bench>>& benches() {
    static std::map<fs::path, std::unique_ptr<Bench>> made;
    return made;
}
Bench& benchOf(const fs::path& folder) {
    std::unique_ptr<Bench>& bench = benches()[folder];
    if (!bench) bench = std::make_unique<Bench>(folder);
    return *bench;
}

// What one timed event wrote, counted around it alone.
class Counts {
public:
    explicit Counts(const Bench& bench) : bench_(bench) {}
    template <class Body>
    void around(Body&& body) {
        const std::int64_t writes = bench_.writes();
        const std::int64_t derived = bench_.derived();
        body();
        writes_ += bench_.writes() - writes;
        derived_ += bench_.derived() - derived;
    }
    void report(benchmark::State& state) const {
        state.counters["writes"] =
            benchmark::Counter(static_cast<double>(writes_), benchmark::Counter::kAvgIterations);
        state.counters["derived"] =
            benchmark::Counter(static_cast<double>(derived_), benchmark::Counter::kAvgIterations);
        state.counters["linked"] = static_cast<double>(bench_.linked());
    }

private:
    const Bench& bench_;
    std::int64_t writes_ = 0;
    std::int64_t derived_ = 0;
};

void stop(benchmark::State& state, const fs::path& folder) {
    Bench& bench = benchOf(folder);
    const std::string session = "bench-1";
    const std::string prompted = Bench::prompt(session);
    const std::string stopped = bench.stop(session);
    bench.event(Event::prompt, prompted);
    const quib::TimeEntry working = bench.entryOf(session);
    Counts counts(bench);
    for (auto _ : state) {
        state.PauseTiming();
        bench.event(Event::prompt, prompted);
        bench.restore(working);
        state.ResumeTiming();
        counts.around([&] { bench.event(Event::stop, stopped); });
    }
    counts.report(state);
}

void prompt(benchmark::State& state, const fs::path& folder) {
    Bench& bench = benchOf(folder);
    const std::string payload = Bench::prompt("bench-3");
    // The first prompt names the session's to-do; the ones after it only continue its entry.
    bench.event(Event::prompt, payload);
    Counts counts(bench);
    for (auto _ : state) {
        counts.around([&] { bench.event(Event::prompt, payload); });
    }
    counts.report(state);
}

void idle(benchmark::State& state, const fs::path& folder) {
    Bench& bench = benchOf(folder);
    const std::string session = "bench-5";
    bench.event(Event::stop, bench.stop(session));
    const std::string payload = Bench::idle(session);
    Counts counts(bench);
    for (auto _ : state) {
        counts.around([&] { bench.event(Event::idle, payload); });
    }
    counts.report(state);
}

void sessionStart(benchmark::State& state, const fs::path& folder) {
    Bench& bench = benchOf(folder);
    const std::string session = "bench-new";
    const std::string payload = Bench::start(session);
    Counts counts(bench);
    for (auto _ : state) {
        std::string reply;
        counts.around([&] { reply = bench.event(Event::sessionStart, payload); });
        state.PauseTiming();
        if (reply.empty()) state.SkipWithError("a new session got no advice");
        bench.forget(session);
        state.ResumeTiming();
    }
    counts.report(state);
}

// A session end that finishes an entry of the linked repository: the one event of the five
// whose group end refreshes the link copies, each time over every finished entry of the
// repository. The entry, started by a prompt outside the timing and lasting a second, is
// deleted again outside the timing.
void sessionEnd(benchmark::State& state, const fs::path& folder) {
    Bench& bench = benchOf(folder);
    const std::string session = "bench-7";
    const std::string prompted = Bench::prompt(session);
    const std::string ended = bench.stop(session);
    Counts counts(bench);
    for (auto _ : state) {
        state.PauseTiming();
        bench.event(Event::prompt, prompted);
        const quib::TimeEntry running = bench.entryOf(session);
        state.ResumeTiming();
        counts.around(
            [&] { bench.event(Event::sessionEnd, ended, std::chrono::milliseconds(1100)); });
        state.PauseTiming();
        bench.remove(running.id);
        state.ResumeTiming();
    }
    counts.report(state);
}

// git config --get started with nothing around it, its output to the null device.
void gitConfig(benchmark::State& state) {
    quib::bench::timeBareRun(state,
                             {"/usr/bin/git", "-C", gitFolder.string(), "config", "--get",
                              "remote.origin.url"},
                             {"PATH=/usr/bin:/bin"});
}

}  // namespace

int main(int argc, char** argv) {
    // The folders are ours; the flags after them, all beginning "--", the benchmark library's.
    std::vector<fs::path> folders;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) == 0) {
            rest.push_back(argv[i]);
        } else if (gitFolder.empty()) {
            gitFolder = fs::absolute(word);
        } else {
            folders.push_back(word);
        }
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: %s <git folder> <data folder>... [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    for (const fs::path& folder : folders) {
        if (!quib::bench::holdsDatabase(folder)) return 2;
    }
    // Wall time: an event's commit waits for the disk. Medians over five runs of each case.
    auto shape = [](benchmark::internal::Benchmark* bench) {
        bench->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
    };
    for (const fs::path& folder : folders) {
        const std::string name = "/" + folder.filename().string();
        shape(benchmark::RegisterBenchmark(("stop" + name).c_str(), stop, folder));
        shape(benchmark::RegisterBenchmark(("prompt" + name).c_str(), prompt, folder));
        shape(benchmark::RegisterBenchmark(("idle" + name).c_str(), idle, folder));
        shape(benchmark::RegisterBenchmark(("sessionStart" + name).c_str(), sessionStart, folder));
        shape(benchmark::RegisterBenchmark(("sessionEnd" + name).c_str(), sessionEnd, folder));
    }
    shape(benchmark::RegisterBenchmark("gitConfig", gitConfig));

    int count = static_cast<int>(rest.size());
    const bool csv = quib::bench::asksForCSV(count, rest.data());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    try {
        quib::bench::runSpecified(csv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        benches().clear();
        return 1;
    }
    benchmark::Shutdown();
    benches().clear();
    return 0;
}
