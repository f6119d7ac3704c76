// Reports built in process on copies of databases made by bench_MakeListsDatabase: the
// last year of the large one (built whole, and computed again from inputs loaded once),
// and a report of one entry's span, as every entry command builds, on both databases.
// All timings come from one run, so their ratios hold on a busy machine too.
//
//   bench_ReportBench <small data folder> <large data folder> [benchmark flags]
//
// Billing on with a 15-minute increment. Targets: the year's build within 60 ms, its
// computation within 20 ms, the one-entry report within 1 ms and within 1.2 times the
// same on the small database.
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
#include "model/Calendar.hpp"
#include "model/Project.hpp"
#include "model/TimeEntry.hpp"
#include "reports/Report.hpp"
#include "services/DataServices.hpp"

namespace {

namespace fs = std::filesystem;
using quib::bench::FolderCopy;


std::shared_ptr<quib::AppDatabase> open(const FolderCopy& copy) {
    quib::AppDatabase::OpenOptions options;
    options.directory = copy.folder();
    options.groupEndSteps = quib::DataServices::groupEndSteps();
    return quib::AppDatabase::onDisk(options);
}

constexpr int increment = 15;
// Where the generated years of work end: 2024-05-01 07:00 UTC.
const quib::Instant dataEnd{quib::Milliseconds{1714546800000}};
const quib::Instant now = dataEnd + std::chrono::hours(1);

quib::InstantRange lastYear(const quib::Calendar& calendar) {
    const quib::Instant end = calendar.startOfNextDay(dataEnd);
    return {calendar.addingMonths(end, -12), end};
}

void buildYear(benchmark::State& state, const fs::path& source) {
    const FolderCopy copy(source, "report-bench");
    const auto app = open(copy);
    const quib::Calendar calendar = quib::Calendar::utc();
    const quib::InstantRange range = lastYear(calendar);
    std::size_t entries = 0;
    for (auto _ : state) {
        const quib::Report report = app->read([&] {
            return quib::Report::build(app->writer(), range, now, calendar,
                                       std::optional<std::set<quib::Uuid>>{}, increment, true,
                                       false);
        });
        entries = report.entries.size();
        benchmark::DoNotOptimize(report.totalSeconds);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void computeYear(benchmark::State& state, const fs::path& source) {
    const FolderCopy copy(source, "report-bench");
    const auto app = open(copy);
    const quib::Calendar calendar = quib::Calendar::utc();
    const quib::ReportInputs inputs = app->read([&] {
        return quib::Report::loadInputs(app->writer(), lastYear(calendar), now, calendar,
                                        std::nullopt, increment, true, false);
    });
    for (auto _ : state) {
        const quib::Report report = quib::Report::compute(inputs, now);
        benchmark::DoNotOptimize(report.totalSeconds);
    }
    state.counters["entries"] = static_cast<double>(inputs.entries.size());
}

// The report an entry command builds to show one entry: its span, its company.
void oneEntry(benchmark::State& state, const fs::path& source) {
    const FolderCopy copy(source, "report-bench");
    const auto app = open(copy);
    const quib::Calendar calendar = quib::Calendar::utc();
    const auto [entry, companyId] = app->read([&] {
        const std::vector<quib::TimeEntry> last = quib::fetchRecords<quib::TimeEntry>(
            app->writer(), "endedAt IS NOT NULL", {}, "startedAt DESC LIMIT 1");
        if (last.empty()) throw std::runtime_error("the database holds no finished entry");
        const auto project =
            quib::fetchRecord<quib::Project>(app->writer(), quib::columnValue(last[0].projectId));
        return std::make_pair(last[0], project->companyId);
    });
    const quib::InstantRange range{entry.startedAt, *entry.endedAt};
    for (auto _ : state) {
        const quib::Report report = app->read([&] {
            return quib::Report::build(app->writer(), range, now, calendar,
                                       std::optional<quib::Uuid>(companyId), increment, true,
                                       false);
        });
        benchmark::DoNotOptimize(report.totalSeconds);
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
    benchmark::RegisterBenchmark("build/lastYear", buildYear, large)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("compute/lastYear", computeYear, large)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("oneEntry/small", oneEntry, small)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("oneEntry/large", oneEntry, large)->Unit(benchmark::kMicrosecond);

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
