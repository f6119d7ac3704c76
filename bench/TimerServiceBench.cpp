// A start followed by a stop through the timer service, in process, on copies of
// databases made by bench_MakeListsDatabase: one small, one of years of work. Both
// timings come from one run, so the ratio of the two holds on a busy machine too.
//
//   bench_TimerServiceBench <small data folder> <large data folder> [benchmark flags]
//
// bench/timer-service makes the two folders (1,000 and 200,000 entries) and runs this.
// Target: the large database within 1.2 times the small one.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.hpp"
#include "actionlog/AppDatabase.hpp"
#include "database/RecordAccess.hpp"
#include "model/Project.hpp"
#include "services/DataServices.hpp"
#include "timers/TimerService.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;


void startThenStop(benchmark::State& state, const fs::path& source) {
    const FolderCopy copy(source, "timer-bench");
    quib::AppDatabase::OpenOptions options;
    options.directory = copy.folder();
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    const auto app = quib::AppDatabase::onDisk(options);
    const std::vector<quib::Project> projects = app->read(
        [&] { return quib::fetchRecords<quib::Project>(app->writer(), {}, {}, "rowid"); });
    if (projects.empty()) {
        state.SkipWithError("the database holds no project");
        return;
    }
    const quib::TimerService timers(app);
    state.counters["entries"] = static_cast<double>(
        app->read([&] { return app->writer().scalarInteger("SELECT COUNT(*) FROM time_entry"); }));

    // After the generated years of work, a timer an hour long per round.
    quib::Instant now{quib::Milliseconds{1714550400000}};
    std::size_t round = 0;
    for (auto _ : state) {
        const quib::Project& project = projects[round++ % projects.size()];
        const quib::TimeEntry entry = timers.start(project.id, std::nullopt, true, now);
        now += std::chrono::hours(1);
        benchmark::DoNotOptimize(timers.stop(entry.id, now, true));
        now += std::chrono::minutes(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s <small data folder> <large data folder> [benchmark flags]\n",
                     argv[0]);
        return 2;
    }
    const fs::path small = argv[1];
    const fs::path large = argv[2];
    for (const fs::path& folder : {small, large}) {
        if (!quib::bench::holdsDatabase(folder)) return 2;
    }
    benchmark::RegisterBenchmark("startThenStop/small", startThenStop, small)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("startThenStop/large", startThenStop, large)
        ->Unit(benchmark::kMicrosecond);

    // The folders are ours; the flags after them are the benchmark library's.
    std::vector<char*> rest{argv[0]};
    for (int i = 3; i < argc; ++i) rest.push_back(argv[i]);
    int count = static_cast<int>(rest.size());
    const bool csv = quib::bench::asksForCSV(count, rest.data());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
    quib::bench::runSpecified(csv);
    benchmark::Shutdown();
    return 0;
}
