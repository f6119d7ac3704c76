// Reading the questions between machines, in process, on a copy of Mac B of the questions'
// fixture (bench_MakeListsDatabase --conflicts: two Macs that changed the same newest records
// apart on one shared folder, about 150 open questions on each). The database is opened
// once; the cases only read.
//
//   bench_ConflictBench <data folder> [benchmark flags]
//
// bench/conflicts makes the folder over the 1,000-entry and the 200,000-entry databases and
// runs this on both. Targets, callgrind instructions per call on the 200,000 entries: the
// listing of open questions at most 180 M, reading the stored questions at most 30 M,
// finding one by an 8-digit prefix at most 30 M, the questions of a month's report at most
// 60 M, a pick of one open question (rolled back after each) at most 90 M, the overruled
// notes of a log without decisions at most 0.2 M; wording the pages of the open questions
// from views already made at most 45 M and at most 2.2 times the wording of the groups of the
// first half of them; the worded listing at most 300 M, showing one question with its words
// (every question worded) at most 450 M, the decisions model's reload at most 300 M; each at
// most 1.1 times its count on the 1,000 entries. Under valgrind
// --tool=callgrind --instr-atstart=no --collect-atstart=no, the set-up runs uninstrumented
// and the profile holds the service's calls alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/MachineService.hpp"
#include "app/DecisionsModel.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/Row.hpp"
#include "model/Calendar.hpp"
#include "model/FormatterCache.hpp"
#include "platform/TaskRunner.hpp"
#include "services/ConflictNames.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"
#include "services/DataServices.hpp"
#include "support/Instant.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;

// What every case works on, found once.
struct Setting {
    std::shared_ptr<quib::AppDatabase> app;
    quib::Instant now;
    std::string prefix;        // 8 hex digits naming one open question alone
    quib::InstantRange month;  // the calendar month of the newest finished entry
    std::size_t stored = 0;    // stored questions
    std::size_t open = 0;      // of them open
    // The open questions' views and names, read once, for the cases that word them alone.
    std::vector<quib::ConflictViewGroup> views;
    std::vector<quib::ConflictViewGroup> firstHalf;  // the groups of the first half of them
    std::optional<quib::ConflictNames> names;
};

// What the app reads with: the locale's short time style; the command line's pattern is no
// dearer.
quib::ConflictReading benchReading(quib::Instant now) {
    return quib::ConflictReading{quib::Calendar::utc(), quib::LevelNames::freelancer(), now,
                                 "en_US", std::nullopt};
}

Setting* setting = nullptr;
// The measured calls of the run, for bench/conflicts to divide callgrind's count by.
std::size_t measuredCalls = 0;

Setting prepare(const fs::path& folder) {
    Setting out;
    quib::AppDatabase::OpenOptions options;
    options.directory = folder;
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    out.app = quib::AppDatabase::onDisk(options);
    quib::AppDatabase& app = *out.app;
    out.now = quib::toInstant(std::chrono::system_clock::now());

    const std::vector<quib::Conflict> questions = app.read([&] {
        quib::Database& db = app.writer();
        return quib::ConflictService::readQuestions(db, quib::MachineService::names(db, {}));
    });
    out.stored = questions.size();
    std::multiset<std::string> prefixes;
    for (const quib::Conflict& question : questions) {
        prefixes.insert(quib::ConflictService::compactId(question.id.text()).substr(0, 8));
    }
    for (const quib::Conflict& question : questions) {
        if (!question.isOpen()) continue;
        ++out.open;
        const std::string prefix =
            quib::ConflictService::compactId(question.id.text()).substr(0, 8);
        if (out.prefix.empty() && prefixes.count(prefix) == 1) out.prefix = prefix;
    }
    if (out.open == 0 || out.prefix.empty()) {
        throw std::runtime_error("the database holds no open question: run --conflicts");
    }

    // The month of the newest entry whose end the Macs changed apart.
    std::optional<quib::Instant> start;
    app.read([&] {
        for (const quib::Conflict& question : questions) {
            if (question.table != "time_entry" || question.unit != "end") continue;
            const auto row = app.writer().queryRow("SELECT startedAt FROM time_entry WHERE id = ?",
                                                   {quib::columnValue(question.record)});
            if (!row) continue;
            const std::optional<quib::Instant> at =
                quib::parseStoredInstant(row->text("startedAt"));
            if (at && (!start || *at > *start)) start = at;
        }
    });
    if (!start) throw std::runtime_error("the database holds no question on an entry's end");

    app.read([&] {
        quib::Database& db = app.writer();
        std::size_t questionsSeen = 0;
        for (const quib::ConflictGroup& group :
             quib::ConflictService::listBody(db, false, true, out.now)) {
            quib::ConflictViewGroup view{group.key, group.table, group.record, group.title};
            for (const quib::ConflictDetail& detail : group.questions) {
                view.questions.push_back(quib::ConflictService::questionView(db, detail));
            }
            if (questionsSeen < out.open / 2) out.firstHalf.push_back(view);
            questionsSeen += view.questions.size();
            out.views.push_back(std::move(view));
        }
        out.names = quib::ConflictNames::gather(db, out.views);
    });
    const quib::Calendar calendar = quib::Calendar::utc();
    out.month = {calendar.startOfMonth(*start), calendar.startOfNextMonth(*start)};
    return out;
}

void listOpen(benchmark::State& state) {
    const quib::ConflictService service(*setting->app);
    std::size_t groups = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::ConflictGroup> listed = service.list(false, setting->now);
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        groups = listed.size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["found"] = static_cast<double>(groups);
    if (groups == 0) state.SkipWithError("the listing found nothing");
}

void readQuestions(benchmark::State& state) {
    quib::AppDatabase& app = *setting->app;
    std::size_t read = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::Conflict> questions = app.read([&] {
            quib::Database& db = app.writer();
            return quib::ConflictService::readQuestions(db, quib::MachineService::names(db, {}));
        });
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        read = questions.size();
        benchmark::DoNotOptimize(questions);
    }
    state.counters["found"] = static_cast<double>(read);
    if (read != setting->stored) state.SkipWithError("the questions read differ");
}

void resolvePrefix(benchmark::State& state) {
    const quib::ConflictService service(*setting->app);
    std::optional<quib::Conflict> found;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        found = service.resolve(setting->prefix);
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1 : 0;
    if (!found ||
        !quib::ConflictService::compactId(found->id.text()).starts_with(setting->prefix)) {
        state.SkipWithError("the prefix found another question");
    }
}

void reportMonth(benchmark::State& state) {
    quib::AppDatabase& app = *setting->app;
    std::size_t touching = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::ReportQuestion> questions = app.read(
            [&] { return quib::ConflictService::reportQuestions(app.writer(), setting->month); });
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        touching = questions.size();
        benchmark::DoNotOptimize(questions);
    }
    state.counters["found"] = static_cast<double>(touching);
}

// Wording every page from views already made: the wording alone, no database.
void wordGroups(benchmark::State& state, const std::vector<quib::ConflictViewGroup>& groups) {
    const quib::ConflictWords words(*setting->names, benchReading(setting->now));
    std::size_t pages = 0;
    std::optional<std::pair<std::size_t, std::size_t>> formatters;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        std::vector<quib::ConflictPage> worded;
        worded.reserve(groups.size());
        for (const quib::ConflictViewGroup& group : groups) worded.push_back(words.page(group));
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        pages = worded.size();
        benchmark::DoNotOptimize(worded);
        const std::pair<std::size_t, std::size_t> counts{
            quib::FormatterCache::dateFormatterCount(),
            quib::FormatterCache::currencyFormatterCount()};
        if (formatters && *formatters != counts) {
            state.SkipWithError("a later wording made another formatter");
            break;
        }
        formatters = counts;
    }
    state.counters["found"] = static_cast<double>(pages);
    if (pages == 0) state.SkipWithError("nothing was worded");
}

void wordAll(benchmark::State& state) {
    wordGroups(state, setting->views);
}

void wordHalf(benchmark::State& state) {
    wordGroups(state, setting->firstHalf);
}

void listPages(benchmark::State& state) {
    const quib::ConflictService service(*setting->app);
    std::size_t pages = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ConflictService::Listing listed =
            service.list(benchReading(setting->now), false);
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        pages = listed.pages.size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["found"] = static_cast<double>(pages);
    if (pages == 0) state.SkipWithError("the listing worded nothing");
}

void showWords(benchmark::State& state) {
    const quib::ConflictService service(*setting->app);
    bool worded = false;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const quib::ConflictService::Shown shown =
            service.show(setting->prefix, benchReading(setting->now));
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        worded = shown.words.has_value();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["found"] = worded ? 1 : 0;
    if (!worded) state.SkipWithError("the question was shown without its words");
}

void decisionsReload(benchmark::State& state) {
    quib::InlineTaskRunner runner;
    quib::DecisionsModel model(
        setting->app, quib::UserDefaults::inMemory(), quib::Calendar::utc(),
        quib::LevelNames::freelancer(), runner, [] { return setting->now; },
        [] { return std::string("en_US"); });
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        model.reload();
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        benchmark::DoNotOptimize(model.cards());
    }
    state.counters["found"] = static_cast<double>(model.cards().size());
    if (model.cards().empty() || model.lastError()) state.SkipWithError("the reload found nothing");
}

// A pick of side "a" of the question the prefix names, in a write that is rolled back after
// it, so that every iteration picks the same open question: the plans, the decision and its
// effects, the question pass over its group, the link copies and the archived and overlap
// questions worked out again. The rollback is not counted.
void pickOne(benchmark::State& state) {
    quib::AppDatabase& app = *setting->app;
    struct Undone {};
    std::size_t wrote = 0;
    // The scratch schema the question pass settles in is made once per process: a first
    // pick, uncounted, pays for it.
    try {
        app.write([&] {
            quib::ConflictService::pickInWrite(app.writer(), setting->prefix, "a", setting->now);
            throw Undone{};
        });
    } catch (const Undone&) {
    }
    for (auto _ : state) {
        try {
            app.write([&] {
                CALLGRIND_TOGGLE_COLLECT;
                const std::vector<quib::PickedConflict> picked = quib::ConflictService::pickInWrite(
                    app.writer(), setting->prefix, "a", setting->now);
                CALLGRIND_TOGGLE_COLLECT;
                ++measuredCalls;
                wrote = picked.size() == 1 && picked[0].wrote ? 1 : 0;
                benchmark::DoNotOptimize(picked);
                throw Undone{};
            });
        } catch (const Undone&) {
        }
    }
    state.counters["found"] = static_cast<double>(wrote);
    if (wrote != 1) state.SkipWithError("the pick wrote no decision");
}

// The overruled notes every `status` reads, on a log without decisions.
void overruledNone(benchmark::State& state) {
    const quib::ConflictService service(*setting->app);
    std::size_t notes = 0;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        const std::vector<quib::ConflictOverruled> found = service.overruled();
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        notes = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(notes);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> source = quib::bench::dataFolderArgument(argc, argv);
    if (!source) return 2;
    const FolderCopy copy(*source, "conflict-bench");
    Setting prepared = prepare(copy.folder());
    setting = &prepared;
    std::fprintf(stderr, "questions: %zu stored, %zu open; prefix %s; month from %s\n",
                 prepared.stored, prepared.open, prepared.prefix.c_str(),
                 quib::storedInstantText(prepared.month.lower).c_str());

    benchmark::RegisterBenchmark("list/open", listOpen)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readQuestions", readQuestions)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("resolve/prefix", resolvePrefix)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reportQuestions/month", reportMonth)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("words/pages", wordAll)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("words/half", wordHalf)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("list/pages", listPages)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("show/words", showWords)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("decisions/reload", decisionsReload)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pick/one", pickOne)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("overruled/none", overruledNone)->Unit(benchmark::kMillisecond);

    const int status = quib::bench::runBenchmarks(argc, argv, 2);
    std::fprintf(stderr, "measured calls: %zu\n", measuredCalls);
    setting = nullptr;
    return status;
}
