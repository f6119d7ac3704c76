// One poll of `update check`: reading the stored update record from a suite file, 1,000
// times in process (--reads=N first changes that). An unchanged file gives the previous reading
// after one look at its stamp; a changed one is read and parsed whole. The file is padded with
// other settings to the size given, as a well-used preferences file would be.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "BenchSupport.hpp"
#include "app/UpdateService.hpp"
#include "settings/UserDefaults.hpp"

namespace {

namespace fs = std::filesystem;

// The measured calls of the run, for bench/setup to divide callgrind's count by.
std::size_t measuredCalls = 0;
const fs::path* folder = nullptr;

// A suite file of about `bytes` holding a record, in a folder of its own.
fs::path suiteOf(std::size_t bytes) {
    const fs::path file = *folder / ("suite-" + std::to_string(bytes) + ".plist");
    if (fs::exists(file)) return file;
    quib::UserDefaults store = quib::UserDefaults::file(file);
    store.update([&](quib::PlistValue::Dictionary& all) {
        for (std::size_t i = 0; i * 64 < bytes; ++i) {
            all["padding" + std::to_string(i)] = quib::PlistValue::string(std::string(24, 'x'));
        }
    });
    quib::UpdateStatus status(quib::fromUnixSeconds(1714546800), quib::UpdateStatus::Outcome::found,
                              std::nullopt, quib::UpdateStatus::Offer("2.5", 120));
    status.write(store);
    return file;
}

quib::UpdateService serviceOn(const fs::path& suite) {
    return quib::UpdateService(
        quib::UserDefaults::file(suite), suite, "1.0.0", 104, [](const fs::path&) {},
        [](const fs::path&) { return true; }, [] { return quib::Instant{}; }, [](double) {}, 0.2);
}

void poll(benchmark::State& state, std::size_t bytes, bool changed) {
    const fs::path suite = suiteOf(bytes);
    const quib::UpdateService service = serviceOn(suite);
    if (service.readStatus().outcome != quib::UpdateStatus::Outcome::found) {
        state.SkipWithError("the record did not read back");
        return;
    }
    timespec times[2] = {{0, 0}, {0, 0}};
    long tick = 0;
    for (auto _ : state) {
        if (changed) {
            // Another writer's version: a new modification time, outside the count.
            times[0] = times[1] = {1714546800 + ++tick, 0};
            ::utimensat(AT_FDCWD, suite.c_str(), times, 0);
        }
        CALLGRIND_TOGGLE_COLLECT;
        auto status = service.readStatus();
        CALLGRIND_TOGGLE_COLLECT;
        ++measuredCalls;
        benchmark::DoNotOptimize(status);
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(suite));
}

}  // namespace

int main(int argc, char** argv) {
    // --reads=N: fewer reads for a count under callgrind, where one parse of 400 KB is slow;
    // the count per read is the same.
    int first = 1;
    int reads = 1000;
    if (argc > 1 && std::string_view(argv[1]).starts_with("--reads=")) {
        reads = std::atoi(argv[1] + 8);
        first = 2;
    }
    std::string pattern = (fs::temp_directory_path() / "quib-update-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    folder = &root;
    for (const std::size_t bytes : {std::size_t{4000}, std::size_t{400000}}) {
        const std::string size = bytes < 10000 ? "4KB" : "400KB";
        benchmark::RegisterBenchmark(("poll/unchanged-" + size).c_str(), poll, bytes, false)
            ->Iterations(reads)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("poll/changed-" + size).c_str(), poll, bytes, true)
            ->Iterations(reads)
            ->Unit(benchmark::kMicrosecond);
    }
    const int status = quib::bench::runBenchmarks(argc, argv, first);
    std::fprintf(stderr, "measured calls: %zu\n", measuredCalls);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
