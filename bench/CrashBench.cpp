// Reading crash logs, finding this product's among other programs' and composing problem
// reports, in process, on the logs bench_MakeCrashLogs makes (copied to a temporary folder
// first). Each measured call is between two callgrind collection toggles, so under
// valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no the profile holds the
// calls alone.
//
//   bench_CrashBench <folder made by bench_MakeCrashLogs> [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "BenchSupport.hpp"
#include "crash/CrashLog.hpp"
#include "crash/CrashLogs.hpp"
#include "crash/CrashRedaction.hpp"
#include "crash/CrashReport.hpp"

namespace {

namespace fs = std::filesystem;

fs::path* logs = nullptr;
// The measured calls of the run, for bench/crash to divide callgrind's count by.
std::size_t measuredCalls = 0;

// The test user's redaction, as CrashRedaction::system makes it on that user's machine.
quib::CrashRedaction userRedaction() {
    return quib::CrashRedaction("/home/altest", {{"altest", "USER"},
                                                 {"Al Tester", "USER"},
                                                 {"almac", "MAC"},
                                                 {"almac", "MAC"},
                                                 {"almac.local", "MAC"}});
}

// Made once per run of a crash command: its rules compiled.
void makeRedaction(benchmark::State& state) {
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        auto made = userRedaction();
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        benchmark::DoNotOptimize(made);
    }
}

void readLog(benchmark::State& state, const char* name) {
    const fs::path file = *logs / name;
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        auto log = quib::CrashLog::contentsOf(file);
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        if (!log) state.SkipWithError("no log");
        benchmark::DoNotOptimize(log);
    }
}

void listLogs(benchmark::State& state, const char* home, std::size_t expected) {
    const auto found = quib::CrashLogs::forEnvironment({{"HOME", (*logs / home).string()}});
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        auto all = found.all();
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        if (all.size() != expected) state.SkipWithError("not every log was found");
        benchmark::DoNotOptimize(all);
    }
}

void composeReport(benchmark::State& state, const char* name, bool fits) {
    const auto log = quib::CrashLog::contentsOf(*logs / name);
    if (!log) {
        state.SkipWithError("no log");
        return;
    }
    const quib::CrashReport::Facts facts{"1.0.0", "104", "Debian GNU/Linux 12 (6.1.0)", "unknown"};
    const quib::CrashRedaction redaction = userRedaction();
    for (auto _ : state) {
        CALLGRIND_TOGGLE_COLLECT;
        auto report = quib::CrashReport::compose(&*log, "", "", redaction, facts, "salt");
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        const bool shortened = report.text.find("\nShortened: ") != std::string::npos;
        if (shortened == fits) state.SkipWithError("the log did not take the expected form");
        benchmark::DoNotOptimize(report);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder of logs> [benchmark flags]\n", argv[0]);
        return 2;
    }
    const quib::bench::FolderCopy copy(argv[1], "crash-bench");
    fs::path folder = copy.folder();
    logs = &folder;
    benchmark::RegisterBenchmark("read/typical", readLog, "typical.ips")
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read/large", readLog, "large.ips")->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("all/40", listLogs, "home-40", 40)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("all/80", listLogs, "home-80", 80)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("all/40-4000", listLogs, "home-40-4000", 40)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("redaction/make", makeRedaction)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("report/typical", composeReport, "typical.ips", true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("report/large", composeReport, "large.ips", false)
        ->Unit(benchmark::kMillisecond);
    const int status = quib::bench::runBenchmarks(argc, argv, 2);
    std::fprintf(stderr, "measured calls: %zu\n", measuredCalls);
    return status;
}
